// The page tests' fakes of the native side (tests/ui/harness.ts and tests/ui/*_fake.ts) held to
// what the native commands answer: the JSON files here, one per area, which the native test
// app/tests/page_contract_test.cpp compares with the real dispatcher's answers and records
// again with CV_RECORD_CONTRACT=1.
//
// Each fake is built in Node, without a browser, with content like the page tests give it; each
// command it answers is called with the fixture's arguments and its answer must have the
// fixture's shape, by the rule in shape.ts:
//  - the JSON types agree: null, boolean, number, string, array or object;
//  - an object has exactly the fixture's keys;
//  - every element of an array has the shape of the fixture array's first element, and an
//    empty array in the fixture matches only an empty array;
//  - null matches null; at a path the fixture lists as nullable (the native record's optional
//    members, written "$" for the answer itself, ".key" for a member and "[]" for any element)
//    the answer may also be null where the fixture has a value, and anything where the fixture
//    has null.
// A command the fixture records as rejected must be rejected, its error held to the same rule.
// A command a fake answers without a fixture fails, unless NOT_RECORDED names it.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext } from "playwright-core";
import { describe, expect, it } from "vitest";
import { provider, usageWindow, FakeAiUsage } from "../ui/ai_fake";
import { files, image, text, FakeHistory } from "../ui/clip_fake";
import { FakeNative, type Handler } from "../ui/harness";
import { noteRecord, PIXEL, FakeNotes } from "../ui/notes_fake";
import { listener, FakePorts } from "../ui/ports_fake";
import { HOME, FakeRuntimes } from "../ui/runtimes_fake";
import { syncReport, syncStatus, FakeSettings } from "../ui/settings_fake";
import { FakeSysmon } from "../ui/sysmon_fake";
import { shapeDifferences, type ContractEntry } from "./shape";

// Commands a fake answers that the native test cannot record, each with the reason.
const NOT_RECORDED: Record<string, string> = {
  update_install: "a successful install replaces the program and starts it again: the call never answers",
};

const folder = dirname(fileURLToPath(import.meta.url));
const fixtures = new Map<string, ContractEntry & { file: string }>();
const twice: string[] = [];
for (const file of readdirSync(folder)
  .filter((f) => f.endsWith(".json"))
  .sort()) {
  const entries = JSON.parse(readFileSync(join(folder, file), "utf8")) as Record<string, ContractEntry>;
  for (const [command, entry] of Object.entries(entries)) {
    const before = fixtures.get(command);
    if (before) twice.push(`${command} in ${before.file} and ${file}`);
    fixtures.set(command, { ...entry, file });
  }
}

function fixture(command: string): ContractEntry & { file: string } {
  const entry = fixtures.get(command);
  if (!entry) throw new Error(`no fixture for ${command}`);
  return entry;
}

// Each fake as a page test sets it up; the harness's own table is the first.
const FAKES: Record<string, (native: FakeNative) => unknown> = {
  FakeNative: () => undefined,
  FakeAiUsage: (native) => {
    const ai = new FakeAiUsage(native);
    const fiveHour = usageWindow("five_hour", {
      label: "5-hour limit",
      usedPercent: 42,
      resetsAt: Date.now() + 3_600_000,
      detail: "resets at 14:00",
    });
    ai.view = {
      ...ai.view,
      providers: [
        provider("claude", { plan: "Max", windows: [fiveHour], source: "live", asOf: Date.now() }),
        provider("codex", { error: "no_data" }),
      ],
      updatedAt: Date.now(),
      headline: 42,
      ring: { provider: "claude", window: "five_hour" },
      claudeKeychain: true,
    };
    ai.view.ringShows = ai.tracked();
    return ai;
  },
  FakeHistory: (native) => {
    const history = new FakeHistory(native);
    history.entries = [text("alpha"), image({ pinned: true }), files([`${HOME}/report.pdf`])];
    history.status = { ...history.status, paused: true, pausedUntil: Date.now() + 30 * 60_000, autoPaste: true };
    return history;
  },
  FakeNotes: (native) => {
    const notes = new FakeNotes(native, [
      noteRecord(String(fixture("notes_update").args.id), { title: "Groceries", body: "milk" }),
    ]);
    notes.pictures.set(String(fixture("note_image").args.hash), PIXEL);
    return notes;
  },
  FakePorts: (native) => {
    const ports = new FakePorts(native);
    ports.listen(listener(5173, { pid: 4242, process: "node", cmdline: "node vite", user: "ana" }));
    return ports;
  },
  FakeRuntimes: (native) => {
    const runtimes = new FakeRuntimes(native);
    runtimes.updates = [{ lang: "node", from: "18.19.0", fromVersion: "18.19.0", to: "18.20.0", toVersion: "18.20.0" }];
    runtimes.lists.set("node", {
      versions: [{ id: "v22.1.0", version: "22.1.0", tag: "Jod", line: "22", installed: false }],
      fetchedAt: Date.now(),
      stale: false,
    });
    runtimes.fixes.set("node", {
      kind: "path",
      file: `${HOME}/.config/environment.d/60-corvantis-path.conf`,
      lines: [`${HOME}/.nvm/bin`],
      current: [`${HOME}/.nvm/bin`],
      own: [`${HOME}/.nvm/bin`],
    });
    runtimes.picks.push(`${HOME}/site`);
    void native.commands.runtimes_upgrade!({ lang: "node", from: "18.19.0", to: "18.20.0" }, "main");
    runtimes.progress(50, "Downloading node 18.20.0");
    runtimes.finish();
    return runtimes;
  },
  FakeSettings: (native) => {
    const settings = new FakeSettings(native);
    settings.sync = syncStatus("idle", {
      lastSyncAt: Date.now(),
      lastReport: syncReport({ pulled: 1, pushed: 2 }),
      account: "a1b2c3d4e5f6",
    });
    return settings;
  },
  FakeSysmon: (native) => new FakeSysmon(native),
};

// What a call needs first, as the native recording had it: a note is restored after it was
// deleted, and a check answers the status it found, which a page test sets beforehand.
const BEFORE: Record<string, (native: FakeNative, fake: unknown) => unknown> = {
  notes_restore: (native) => native.handle("main", "notes_delete", fixture("notes_restore").args),
  ports_open: (_native, fake) => {
    (fake as FakePorts).openFails = true;
  },
  update_check: (_native, fake) => {
    const settings = fake as FakeSettings;
    settings.update = { ...settings.update, status: { state: "upToDate", checkedAt: Date.now() - 3_600_000 } };
  },
};

// The fake's table, built without a browser: the fakes open no page, and what they would serve
// (the clipboard's thumbnails) goes nowhere.
function built(name: string): { native: FakeNative; fake: unknown; own: string[] } {
  const native = new FakeNative({ route: () => Promise.resolve() } as unknown as BrowserContext);
  const base: Record<string, Handler | undefined> = { ...(native.commands as Record<string, Handler>) };
  const fake = FAKES[name](native);
  const table = native.commands as Record<string, Handler | undefined>;
  const own = Object.keys(table).filter((c) => name === "FakeNative" || table[c] !== base[c]);
  return { native, fake, own };
}

// How the fake's answer differs from the fixture, as lines naming the fake, command and path.
async function differences(fake: string, command: string): Promise<string[]> {
  const entry = fixtures.get(command);
  if (!entry) return command in NOT_RECORDED ? [] : [`${fake} answers ${command}, which has no fixture`];
  const { native, fake: instance } = built(fake);
  await BEFORE[command]?.(native, instance);
  const got = (await native.handle("main", command, entry.args)) as { ok: boolean; value?: unknown; error?: unknown };
  const recorded =
    entry.rejected !== undefined ? { ok: false, value: entry.rejected } : { ok: true, value: entry.answer };
  if (got.ok !== recorded.ok) {
    const outcome = (ok: boolean) => (ok ? "answers" : "rejects");
    return [`${fake} ${outcome(got.ok)} ${command}, the native side ${outcome(recorded.ok)} it (${entry.file})`];
  }
  const answer = JSON.parse(JSON.stringify(got.ok ? got.value : got.error));
  return shapeDifferences(recorded.value, answer, entry.nullable).map((d) => `${fake} ${command} ${d} (${entry.file})`);
}

describe("the page tests' fakes answer as the native commands do", () => {
  it.each(Object.keys(FAKES))("%s answers each of its commands with the recorded shape", async (fake) => {
    const lines: string[] = [];
    for (const command of built(fake).own) lines.push(...(await differences(fake, command)));
    expect(lines).toEqual([]);
  });

  it("every recorded command is answered by a fake, and recorded once", () => {
    const answered = new Set(Object.keys(FAKES).flatMap((fake) => built(fake).own));
    const unanswered = [...fixtures.keys()]
      .filter((c) => !answered.has(c))
      .map((c) => `${c} (${fixture(c).file}) is answered by no fake`);
    expect([...twice, ...unanswered]).toEqual([]);
  });
});

describe("the shape rule", () => {
  it.each([
    ["the same keys and types", { a: 1, b: ["x"] }, { a: 2, b: ["y", "z"] }, [], []],
    [
      "a missing and an extra key",
      { a: 1, b: 2 },
      { a: 1, c: 3 },
      [],
      ["$: no key b in the answer", "$: key c is not in the fixture"],
    ],
    [
      "another type, in an element",
      [{ a: "x" }],
      [{ a: "x" }, { a: 1 }],
      [],
      ["$[1].a: string in the fixture, number in the answer"],
    ],
    [
      "null where the fixture has a value",
      { a: "x" },
      { a: null },
      [],
      ["$.a: string in the fixture, null in the answer"],
    ],
    ["null at a nullable path", [{ a: "x" }], [{ a: null }], ["$[].a"], []],
    ["anything at a nullable path the fixture has null at", { a: null }, { a: { b: 1 } }, ["$.a"], []],
    [
      "a value where the fixture has null, not nullable",
      { a: null },
      { a: 1 },
      [],
      ["$.a: null in the fixture, number in the answer"],
    ],
    [
      "elements where the fixture's array is empty",
      { a: [] },
      { a: [1, 2] },
      [],
      ["$.a: an empty array in the fixture, 2 elements in the answer"],
    ],
  ])("%s", (_name, recorded, answer, nullable, expected) => {
    expect(shapeDifferences(recorded, answer, nullable)).toEqual(expected);
  });
});
