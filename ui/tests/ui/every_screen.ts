// A machine with something on every screen, for the tests that walk all of them: notes, a
// clipboard history of each kind, listening ports with addresses of both families, runtimes,
// AI usage, the system's load and a sync that has run. Each screen is opened as a user gets
// to it, and is ready once its own content is drawn and every call of the page is answered.
import { provider, usageWindow, FakeAiUsage } from "./ai_fake";
import { files, image, text, FakeHistory } from "./clip_fake";
import { caughtUp, type FakeNative } from "./harness";
import type { TestContext, TestPage } from "./test_page";
import { noteRecord, FakeNotes } from "./notes_fake";
import { listener, FakePorts } from "./ports_fake";
import { FakeRuntimes } from "./runtimes_fake";
import { FakeSettings, syncReport, syncStatus } from "./settings_fake";
import { FakeSysmon } from "./sysmon_fake";

export function fillMachine(native: FakeNative<TestPage, TestContext>): void {
  new FakeNotes(native, [
    noteRecord("n1", { title: "Release checklist", body: "- [ ] tag 0.9.1\n- [ ] write the notes", pinned: true }),
    noteRecord("n2", { body: "Call the bank about the card ending 4417" }),
  ]);
  const history = new FakeHistory(native);
  history.entries.push(
    text("git rebase -i HEAD~3", { copyCount: 3, pinned: true }),
    files(["/home/ana/Pictures/trip.png"]),
    files(["/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf"]),
    image({ width: 1920, height: 1080 }),
    text("Ein langer Satz, der über das Ende der Zeile hinausgeht und weiter und weiter läuft bis zum Schluss"),
  );
  const ports = new FakePorts(native);
  ports.listen(
    listener(3000, {
      addrs: ["127.0.0.1", "::1"],
      pid: 4410,
      process: "node",
      cmdline: "/home/ana/.nvm/versions/node/v20.11.0/bin/node /home/ana/projects/shop/server.js",
      user: "ana",
    }),
    listener(5432, {
      addrs: ["0.0.0.0", "::"],
      pid: 1302,
      process: "postgres",
      cmdline: "/usr/lib/postgresql/15/bin/postgres -D /var/lib/postgresql/15/main",
      user: "postgres",
    }),
    listener(8080, { addrs: ["0.0.0.0"], pid: 2210, process: "nginx", cmdline: "/usr/sbin/nginx", user: "www-data" }),
    listener(631),
  );
  new FakeRuntimes(native);
  const usage = new FakeAiUsage(native);
  const now = Date.now();
  usage.view = {
    ...usage.view,
    updatedAt: now,
    providers: [
      provider("claude", {
        plan: "Max",
        source: "live",
        asOf: now,
        windows: [
          usageWindow("five_hour", { usedPercent: 59.6, resetsAt: now + 2 * 3_600_000 }),
          usageWindow("weekly", { usedPercent: 84.6, resetsAt: now + 3 * 24 * 3_600_000 }),
        ],
      }),
      provider("codex", { error: "offline" }),
    ],
  };
  new FakeSysmon(native);
  const settings = new FakeSettings(native);
  settings.sync = syncStatus("idle", {
    lastSyncAt: now - 5 * 60_000,
    lastReport: syncReport({ pulled: 3, pushed: 1, conflicts: 2 }),
  });
}

export const TABS = ["notes", "clipboard", "ports", "versions", "ai", "system", "settings"] as const;

// What shows that a tab has drawn what it has to show.
const READY: Record<(typeof TABS)[number], string> = {
  notes: ".note",
  clipboard: ".clip-main",
  ports: ".port-table tbody tr",
  versions: ".rt-card",
  ai: ".ai-card",
  system: ".gauge-cell",
  settings: ".about",
};

export async function openTab<P extends TestPage>(
  native: FakeNative<P, unknown>,
  tab: (typeof TABS)[number],
  page?: P,
): Promise<P> {
  const main = page ?? (await native.open("main"));
  await main.locator(`.tab[data-tab="${tab}"]`).click();
  await main.waitForSelector(READY[tab]);
  await caughtUp(main);
  return main;
}
