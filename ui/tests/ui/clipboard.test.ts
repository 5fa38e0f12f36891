// The clipboard tab and popup in Chromium against the fake history: what reaches the
// commands, when loads happen (on Playwright's clock), what the rows show, and the popup's
// keys, picks and messages.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeHistory, files, image, text } from "./clip_fake";
import { caughtUp, Rejection, rejects, setShown, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";

let history: FakeHistory;

// Playwright's clock replaces the page's performance marks, which opening a page waits for,
// so pages run on the real clock until a test stops it (pauseClock).
const suite = pageSuite({
  setup: (native) => {
    history = new FakeHistory(native);
  },
});

const LISTINGS = ["clip_list", "clip_search"];
const listings = () => suite.native.calls.filter((c) => LISTINGS.includes(c.cmd));
const lastListing = () => {
  const all = listings();
  const last = all[all.length - 1];
  return last && { cmd: last.cmd, args: last.args };
};
const loads = async (n: number) => until(() => listings().length >= n, `${n} loads were asked for`);

async function openTab(): Promise<Page> {
  const page = await suite.native.open("main");
  await page.locator('.tab[data-tab="clipboard"]').click();
  await page.waitForSelector(".clipboard");
  await loads(1);
  await page.waitForSelector(".recording");
  return page;
}

async function openPopup(): Promise<Page> {
  const page = await suite.native.open("clip-popup");
  await loads(1);
  await until(() => suite.native.callsOf("clip_status").length > 0, "the status was asked for");
  await page.waitForFunction(() => window.__CV_FAKE__.listening("clipboard://changed") > 0);
  return page;
}

// Puts the pages on Playwright's clock, stopped, so that only runFor moves it.
async function pauseClock(page: Page): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.install({ time: now });
  await page.clock.pauseAt(now + 1000);
}

const tabRows = (page: Page) => page.locator(".clip-history > li");
const popupRows = (page: Page) => page.locator(".clip-list > li");
const selectedIndex = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".clip-list > li")].findIndex((li) => li.classList.contains("selected")),
  );

describe("what reaches the commands", () => {
  it.each([
    ["tab: an empty search lists", "tab", "", undefined, { cmd: "clip_list", args: { limit: 500 } }],
    ["tab: blanks alone list", "tab", "   ", undefined, { cmd: "clip_list", args: { limit: 500 } }],
    [
      "tab: one character searches, trimmed",
      "tab",
      " a ",
      undefined,
      { cmd: "clip_search", args: { query: "a", limit: 500 } },
    ],
    ["tab: two characters", "tab", "ab", undefined, { cmd: "clip_search", args: { query: "ab", limit: 500 } }],
    [
      "tab: three and more, inner blanks kept",
      "tab",
      "  abc def ",
      undefined,
      { cmd: "clip_search", args: { query: "abc def", limit: 500 } },
    ],
    [
      "tab: the kind goes along",
      "tab",
      "ab",
      "image",
      { cmd: "clip_search", args: { query: "ab", limit: 500, kind: "image" } },
    ],
    ["tab: a kind without a search", "tab", "", "files", { cmd: "clip_list", args: { limit: 500, kind: "files" } }],
    ["popup: one character", "popup", "a ", undefined, { cmd: "clip_search", args: { query: "a", limit: 50 } }],
    [
      "popup: three and more",
      "popup",
      " abc",
      "text",
      { cmd: "clip_search", args: { query: "abc", limit: 50, kind: "text" } },
    ],
    ["popup: a kind without a search", "popup", "", "image", { cmd: "clip_list", args: { limit: 50, kind: "image" } }],
  ])("%s", async (_name, screen, query, kind, expected) => {
    history.entries = [text("abc def")];
    const page = screen === "tab" ? await openTab() : await openPopup();
    const field = page.locator(screen === "tab" ? ".search" : ".popup-search");
    if (kind) await page.locator(`.chip[data-kind="${kind}"]`).click();
    await field.fill(query);
    await until(
      () => JSON.stringify(lastListing()) === JSON.stringify(expected),
      `the load asked for ${JSON.stringify(expected)}`,
    );
  });

  it("each keystroke loads at once, and so does a change event", async () => {
    history.entries = [text("alpha"), text("beta")];
    const page = await openTab();
    const before = listings().length;
    const field = page.locator(".search");
    await field.press("a");
    await loads(before + 1);
    await field.press("l");
    await loads(before + 2);
    await field.press("p");
    await loads(before + 3);
    expect(lastListing()).toEqual({ cmd: "clip_search", args: { query: "alp", limit: 500 } });

    history.copied(text("alpine"));
    await loads(before + 4);
    expect(lastListing()).toEqual({ cmd: "clip_search", args: { query: "alp", limit: 500 } });
    await until(async () => (await tabRows(page).count()) === 2, "the new match showed");
  });

  it("a hidden tab asks for nothing on a change and loads once as it is shown", async () => {
    history.entries = [text("alpha")];
    const page = await openTab();
    await setShown(page, false);
    const before = listings().length;
    history.copied(text("beta"));
    history.copied(text("gamma"));
    await stillHolds(() => listings().length === before, "no load while hidden", {
      ms: 300,
      after: "two copies",
    });
    await setShown(page, true);
    await loads(before + 1);
    await until(async () => (await tabRows(page).count()) === 3, "the copies showed");
    await stillHolds(() => listings().length === before + 1, "one load for both copies", {
      ms: 300,
      after: "the showing",
    });
  });

  it("a hidden popup loads a change at once but changes nothing of its page until it is shown", async () => {
    history.entries = [text("alpha")];
    const page = await openPopup();
    await until(
      async () => (await page.locator(".popup-hint").textContent())?.startsWith("Entercopy") === true,
      "hints",
    );
    await setShown(page, false);
    await page.evaluate(() => {
      const seen = window as unknown as { cvChanges: number };
      seen.cvChanges = 0;
      new MutationObserver((changes) => {
        seen.cvChanges += changes.length;
      }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
    const before = listings().length;
    const statusesBefore = suite.native.callsOf("clip_status").length;
    // A copy that also changes the status: the rows and the hints would both be redrawn.
    history.status.autoPaste = true;
    history.copied(text("beta"));
    await loads(before + 1);
    await until(() => suite.native.callsOf("clip_status").length > statusesBefore, "the status was asked for");
    await caughtUp(page);
    await stillHolds(
      async () => (await page.evaluate(() => (window as unknown as { cvChanges: number }).cvChanges)) === 0,
      "the hidden page left as it was",
      { ms: 300, after: "the answers to a copy" },
    );
    // The kept answers are in the page as the showing's event has been handled, before the engine
    // draws the first frame: the popup never shows the rows it had before.
    const atShowing = await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
      Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
      document.dispatchEvent(new Event("visibilitychange"));
      return {
        rows: document.querySelectorAll(".clip-list > li").length,
        hint: document.querySelector(".popup-hint")?.textContent ?? "",
      };
    });
    expect(atShowing.rows).toBe(2);
    expect(atShowing.hint.startsWith("Enterpaste")).toBe(true);
  });

  it("the tab's chips keep the focus in the search field", async () => {
    const page = await openTab();
    await page.locator(".chip[data-kind='files']").click();
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("search");
    expect(await page.locator(".chip.on").getAttribute("data-kind")).toBe("files");
  });
});

describe("clipboard tab", () => {
  it("a failed load keeps the rows and shows its banner until a load succeeds", async () => {
    history.entries = [text("kept one"), text("kept two")];
    const page = await openTab();
    await until(async () => (await tabRows(page).count()) === 2, "the rows showed");
    const listing = suite.native.commands.clip_list;
    suite.native.commands.clip_list = rejects({ code: "internal", message: "database lock poisoned" });
    history.changed();
    await page.waitForSelector(".banner.error.load");
    expect(await page.locator(".banner.error.load").textContent()).toBe("database lock poisoned");
    expect(await tabRows(page).count()).toBe(2);
    suite.native.commands.clip_list = listing;
    history.changed();
    await page.waitForSelector(".banner.error.load", { state: "detached" });
  });

  it("with Images chosen a new text reloads and stays out of the list", async () => {
    history.entries = [image()];
    const page = await openTab();
    await page.locator(".chip[data-kind='image']").click();
    await until(() => lastListing()?.args.kind === "image", "the pictures were asked for");
    const before = listings().length;
    history.copied(text("a new text"));
    await loads(before + 1);
    expect(lastListing()).toEqual({ cmd: "clip_list", args: { limit: 500, kind: "image" } });
    await caughtUp(page);
    await stillHolds(
      async () => {
        expect(await tabRows(page).count()).toBe(1);
        expect(await page.locator(".clip-history").textContent()).not.toContain("a new text");
      },
      "the one picture alone in the list",
      { ms: 200, after: "the reload was answered" },
    );
  });

  it("rows show their content, counts and sizes", async () => {
    history.entries = [
      text("x".repeat(400), { copyCount: 2 }),
      text("y".repeat(401), { chars: 12345 }),
      image({ width: null, height: null, byteSize: 1_048_576 }),
      files(["/a/one.png", "/a/two.zip", "/a/three", "/b/four.txt", "/b/five.mp4", "/b/six"]),
    ];
    const page = await openTab();
    await until(async () => (await tabRows(page).count()) === 4, "the rows showed");
    const texts = await page.locator(".clip-content").allTextContents();
    expect(texts).toEqual(["x".repeat(400), `${"y".repeat(400)}…`]);
    const metas = await page.locator(".clip-history .note-meta").allTextContents();
    expect(metas).toEqual([
      "1 minute ago · copied 2× · 400 chars",
      "2 minutes ago · 12,345 chars",
      "3 minutes ago",
      "4 minutes ago · 6 files",
    ]);
    expect(await page.locator(".clip-image-meta").textContent()).toBe("Image ?×? · 1.0 MB");
    expect(await page.locator(".clip-history .clip-file-name").allTextContents()).toEqual([
      "one.png",
      "two.zip",
      "three",
      "four.txt",
    ]);
    expect(await page.locator(".clip-history .clip-file-dir").allTextContents()).toEqual(["/a", "/a", "/a", "/b"]);
    expect(await page.locator(".clip-history .clip-more").textContent()).toBe("+2 more");
    expect(await page.locator(".clip-history .clip-file").first().getAttribute("title")).toBe("/a/one.png");
  });

  it("a pause of an hour reads 1 h, and 1 min 30 seconds before its end", async () => {
    const page = await openTab();
    await pauseClock(page);
    await page.locator(".recording.on .btn").click();
    await page.locator(".menu-item", { hasText: "For 1 hour" }).click();
    await until(() => suite.native.callsOf("clip_set_paused").length === 1, "the pause was asked for");
    expect(suite.native.callsOf("clip_set_paused")[0].args).toEqual({ paused: true, minutes: 60 });
    await page.waitForSelector(".recording.paused");
    expect(await page.locator(".recording-text").textContent()).toBe(
      "Not saving copies right now. Copy and paste still work; new copies just aren't added to the history below. " +
        `Turns back on at ${await page.evaluate((ms) => new Date(ms).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" }), history.status.pausedUntil!)} (in 1 h).`,
    );
    const left = history.status.pausedUntil! - (await page.evaluate(() => Date.now()));
    await page.clock.runFor(left - 30_000);
    await until(
      async () => ((await page.locator(".recording-text").textContent()) ?? "").endsWith("(in 1 min)."),
      "the strip followed the clock",
    );
    await page.locator(".recording .btn.primary").click();
    await until(() => suite.native.callsOf("clip_set_paused").length === 2, "the resume was asked for");
    expect(suite.native.callsOf("clip_set_paused")[1].args).toEqual({ paused: false });
    await page.waitForSelector(".recording.on");
  });

  it.each([
    ["Clear keeps the pinned entries and says so", null, ["pinned one"], "History cleared", null],
    [
      "a failed Clear closes its confirm row too",
      { code: "internal", message: "database lock poisoned" },
      ["pinned one", "plain"],
      null,
      "database lock poisoned",
    ],
  ])("%s", async (_name, failure, left, toast, banner) => {
    history.entries = [text("pinned one", { pinned: true }), text("plain")];
    if (failure) suite.native.commands.clip_clear = rejects(failure);
    const page = await openTab();
    await page.locator(".btn.clear").click();
    expect(await page.locator(".toolbar .btn").allTextContents()).toEqual(["Clear (keep pinned)", "Cancel"]);
    await page.locator(".btn.clear-confirm").click();
    await page.waitForSelector(".btn.clear");
    expect(suite.native.callsOf("clip_clear").map((c) => c.args)).toEqual([{ keepPinned: true }]);
    await until(
      async () => (await page.locator(".clip-content").allTextContents()).join() === left.join(),
      "the rows settled",
    );
    if (toast) expect(await page.locator(".toast").textContent()).toBe(toast);
    if (banner) expect(await page.locator(".banner.error.load").textContent()).toBe(banner);
  });

  it("the auto-paste switch moves only when the reload brings the new status", async () => {
    let announce = () => {};
    suite.native.commands.clip_set_auto_paste = (args) => {
      history.status = { ...history.status, autoPaste: Boolean(args.enabled) };
      announce = () => history.changed();
      return null;
    };
    const page = await openTab();
    const box = page.locator(".paste-pref input");
    expect(await box.isChecked()).toBe(false);
    await box.click();
    await until(() => suite.native.callsOf("clip_set_auto_paste").length === 1, "the switch was sent");
    expect(suite.native.callsOf("clip_set_auto_paste")[0].args).toEqual({ enabled: true });
    await caughtUp(page);
    await stillHolds(async () => expect(await box.isChecked()).toBe(false), "the switch off", {
      ms: 200,
      after: "the switch was answered",
    });
    announce();
    await until(() => box.isChecked(), "the switch followed the status");
  });

  it("a watcher that is not running shows its banner; a click copies and says so", async () => {
    history.status = { ...history.status, state: "retrying", detail: "could not listen to the clipboard" };
    history.entries = [text("copy me")];
    const page = await openTab();
    expect(await page.locator(".banner.watcher").textContent()).toBe(
      "Clipboard watcher retrying (x11): could not listen to the clipboard",
    );
    await page.locator(".clip-main").click();
    await page.waitForSelector(".toast");
    expect(await page.locator(".toast").textContent()).toBe("Copied to clipboard");
    expect(suite.native.callsOf("clip_copy").map((c) => c.args)).toEqual([{ id: history.entries[0].id }]);
  });
});

describe("clipboard tab by keyboard", () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      return e === null ? "" : `${e.className}|${e.textContent ?? ""}`;
    });
  const ring = (page: Page) =>
    page.evaluate(() => getComputedStyle(document.activeElement as HTMLElement).boxShadow !== "none");

  it("Tab reaches every action of a row, each shows its focus ring, and the keys do them", async () => {
    history.entries = [text("copy me")];
    const id = history.entries[0].id;
    const page = await openTab();
    await until(async () => (await tabRows(page).count()) === 1, "the row showed");
    await page.locator(".clip-history .icon.pin").focus();
    await page.keyboard.press("Tab");
    expect(await focused(page)).toMatch(/^clip-main\|copy me/);
    expect(await ring(page)).toBe(true);
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("clip_copy").length === 1, "Enter copied");
    await page.keyboard.press(" ");
    await until(() => suite.native.callsOf("clip_copy").length === 2, "Space copied");
    expect(suite.native.callsOf("clip_copy").map((c) => c.args)).toEqual([{ id }, { id }]);
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("icon delete|");
    expect(await ring(page)).toBe(true);
    expect(await page.evaluate(() => getComputedStyle(document.activeElement as HTMLElement).opacity)).toBe("1");
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("clip_delete").length === 1, "Enter deleted");
    expect(suite.native.callsOf("clip_delete")[0].args).toEqual({ id });
  });

  it("the pause menu takes the focus, answers the arrows and Escape, and closes when the focus leaves", async () => {
    const page = await openTab();
    const pause = page.locator(".recording .menu-anchor > .btn");
    await pause.focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "menu-item|For 15 minutes", "the first item had the focus");
    expect(await ring(page)).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focused(page)).toBe("menu-item|For 1 hour");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await focused(page)).toBe("menu-item|Until I turn it back on");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".menu", { state: "detached" });
    expect(await focused(page)).toBe("btn|Pause saving");

    await page.keyboard.press("ArrowDown");
    await until(async () => (await focused(page)) === "menu-item|For 15 minutes", "the menu opened again");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.waitForSelector(".menu", { state: "detached" });

    await pause.focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "menu-item|For 15 minutes", "the menu opened a third time");
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("clip_set_paused").length === 1, "the item paused");
    expect(suite.native.callsOf("clip_set_paused")[0].args).toEqual({ paused: true, minutes: 15 });
    await page.waitForSelector(".menu", { state: "detached" });
  });

  it("the clear confirmation takes the focus, answers the arrows and Escape, and closes when the focus leaves", async () => {
    history.entries = [text("one")];
    const page = await openTab();
    await page.locator(".btn.clear").focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "btn|Cancel", "Cancel had the focus");
    await page.keyboard.press("ArrowLeft");
    expect(await focused(page)).toBe("btn danger clear-confirm|Clear (keep pinned)");
    expect(await ring(page)).toBe(true);
    await page.keyboard.press("Escape");
    await until(async () => (await focused(page)) === "btn clear|Clear…", "Escape went back to Clear…");
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "btn|Cancel", "the confirmation opened again");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.waitForSelector(".clear-confirm", { state: "detached" });
    expect(suite.native.callsOf("clip_clear")).toEqual([]);

    await page.locator(".btn.clear").focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "btn|Cancel", "the confirmation opened a third time");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("clip_clear").length === 1, "the history was cleared");
    expect(suite.native.callsOf("clip_clear")[0].args).toEqual({ keepPinned: true });
    await until(async () => (await focused(page)) === "btn clear|Clear…", "the focus came back to Clear…");
  });
});

describe("clipboard popup", () => {
  it("the search is a combobox whose active descendant is the selected row", async () => {
    history.entries = [text("first"), text("second")];
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 2, "the rows showed");
    const read = () =>
      page.evaluate(() => {
        const search = document.querySelector(".popup-search")!;
        const active = document.getElementById(search.getAttribute("aria-activedescendant") ?? "");
        const list = document.getElementById(search.getAttribute("aria-controls") ?? "");
        return {
          role: search.getAttribute("role"),
          expanded: search.getAttribute("aria-expanded"),
          list: list?.getAttribute("role"),
          activeText: active?.querySelector(".clip-body")?.textContent,
          selected: [...document.querySelectorAll(".clip-list [role=option]")].map((o) =>
            o.getAttribute("aria-selected"),
          ),
        };
      });
    expect(await read()).toEqual({
      role: "combobox",
      expanded: "true",
      list: "listbox",
      activeText: "first",
      selected: ["true", "false"],
    });
    await page.keyboard.press("ArrowDown");
    expect(await read()).toMatchObject({ activeText: "second", selected: ["false", "true"] });
    history.entries = [];
    await suite.native.emit("clip-popup", "clipboard://changed", null);
    await page.waitForSelector(".clip-list.empty");
    expect(await read()).toMatchObject({ expanded: "false", list: undefined, activeText: undefined });
  });

  it("six paths show one name and +5 more", async () => {
    history.entries = [files(["/a/one.png", "/a/two", "/a/3", "/a/4", "/a/5", "/a/6"])];
    const page = await openPopup();
    await page.waitForSelector(".clip-list .clip-more");
    expect(await page.locator(".clip-list .clip-file-name").allTextContents()).toEqual(["one.png"]);
    expect(await page.locator(".clip-list .clip-more").textContent()).toBe("+5 more");
    expect(await page.locator(".clip-list .clip-file-dir").count()).toBe(0);
  });

  it("before the first status Enter copies and hides, and the hints say copy", async () => {
    suite.native.commands.clip_status = () => new Promise(() => {});
    history.entries = [text("first"), text("second")];
    const page = await suite.native.open("clip-popup");
    await until(async () => (await popupRows(page).count()) === 2, "the rows showed");
    expect(await page.locator(".popup-hint").textContent()).toBe("Entercopy" + "CtrlPpin" + "Deldelete" + "Escclose");
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the popup hid");
    expect(suite.native.callsOf("clip_copy").map((c) => c.args)).toEqual([{ id: history.entries[0].id }]);
    expect(suite.native.callsOf("clip_paste")).toEqual([]);
  });

  it.each([
    ["Enter pastes", async (page: Page) => page.keyboard.press("Enter"), "clip_paste", 0],
    ["Ctrl+Enter copies and hides", async (page: Page) => page.keyboard.press("Control+Enter"), "clip_copy", 1],
    ["a click on a row pastes", async (page: Page) => popupRows(page).nth(1).click(), "clip_paste", 0],
  ])("auto-paste on: %s", async (_name, act, cmd, hides) => {
    history.status.autoPaste = true;
    history.entries = [text("first"), text("second")];
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 2, "the rows showed");
    // The hints follow the status, which may answer after the rows.
    await until(
      async () =>
        (await page.locator(".popup-hint").textContent()) ===
        "Enterpaste" + "CtrlEntercopy only" + "CtrlPpin" + "Deldelete" + "Escclose",
      "the hints say Enter pastes",
    );
    await act(page);
    await until(() => suite.native.callsOf(cmd).length === 1, `${cmd} was called`);
    const picked = _name.includes("click") ? history.entries[1] : history.entries[0];
    expect(suite.native.callsOf(cmd)[0].args).toEqual({ id: picked.id });
    await caughtUp(page);
    await stillHolds(
      () => expect(suite.native.callsOf("plugin:window|hide")).toHaveLength(hides),
      `the hides at ${hides}`,
      {
        ms: 200,
        after: `${cmd} was answered`,
      },
    );
  });

  it("Escape empties the search first and hides the popup second", async () => {
    const page = await openPopup();
    await page.locator(".popup-search").fill("abc");
    await page.keyboard.press("Escape");
    expect(await page.locator(".popup-search").inputValue()).toBe("");
    await caughtUp(page);
    await stillHolds(() => expect(suite.native.callsOf("plugin:window|hide")).toHaveLength(0), "the popup shown", {
      ms: 200,
      after: "the first Escape emptied the search",
    });
    await page.keyboard.press("Escape");
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the popup hid");
  });

  it("Ctrl+P flips the selected row's pin, and the star tile shows it", async () => {
    history.entries = [image(), text("other")];
    const page = await openPopup();
    await page.waitForSelector(".clip-list .clip-icon.thumb");
    const id = history.entries[0].id;
    await page.keyboard.press("Control+p");
    await page.waitForSelector(".clip-list .clip-icon.pinned");
    expect(await page.locator(".clip-list img").count()).toBe(0);
    await page.keyboard.press("Control+P");
    await page.waitForSelector(".clip-list .clip-icon.thumb");
    expect(suite.native.callsOf("clip_pin").map((c) => c.args)).toEqual([
      { id, pinned: true },
      { id, pinned: false },
    ]);
  });

  it("after Ctrl+P the selection goes with the entry to its new place, so Delete deletes that entry", async () => {
    history.entries = [text("one"), text("two"), text("three")];
    const third = history.entries[2].id;
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 3, "the rows showed");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Control+p");
    await until(
      async () => (await popupRows(page).first().getAttribute("data-id")) === String(third),
      "the pinned entry moved to the top",
    );
    expect(await selectedIndex(page)).toBe(0);
    await page.keyboard.press("Delete");
    await until(() => suite.native.callsOf("clip_delete").length === 1, "a row was deleted");
    expect(suite.native.callsOf("clip_delete")[0].args).toEqual({ id: third });
  });

  it("a pointer resting where the popup shows selects nothing; moving it does", async () => {
    history.status.autoPaste = true;
    history.entries = [text("newest"), text("older"), text("oldest")];
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 3, "the rows showed");
    const box = await popupRows(page).nth(2).boundingBox();
    if (box === null) throw new Error("the third row is not drawn");
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    for (const showing of [1, 2]) {
      await suite.native.emit("clip-popup", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
      await until(async () => (await selectedIndex(page)) === 0, `showing ${showing}: the first row is selected`);
      // What the engine sends when a window appears under a still pointer, and again at the same place.
      await page.mouse.move(x, y);
      await page.mouse.move(x, y);
      await caughtUp(page);
      expect(await selectedIndex(page), `showing ${showing}: after the pointer's events at rest`).toBe(0);
    }
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("clip_paste").length === 1, "Enter pasted");
    expect(suite.native.callsOf("clip_paste")[0].args).toEqual({ id: history.entries[0].id });
    await page.mouse.move(x, y + 3);
    await until(async () => (await selectedIndex(page)) === 2, "the moved pointer selected its row");
  });

  it("Delete edits a typed search and deletes the row only when the search is empty", async () => {
    history.entries = [text("alpha"), text("beta")];
    const first = history.entries[0].id;
    const page = await openPopup();
    const field = page.locator(".popup-search");
    await field.fill("al");
    await page.keyboard.press("Home");
    await page.keyboard.press("Delete");
    expect(await field.inputValue()).toBe("l");
    expect(suite.native.callsOf("clip_delete")).toEqual([]);
    await field.fill("");
    await until(() => lastListing()?.cmd === "clip_list", "the list came back");
    await page.keyboard.press("Delete");
    await until(() => suite.native.callsOf("clip_delete").length === 1, "the row was deleted");
    expect(suite.native.callsOf("clip_delete")[0].args).toEqual({ id: first });
  });

  it("Down on an empty list stays on the first place, for rows that come later", async () => {
    const page = await openPopup();
    expect(await page.locator(".clip-list.empty").textContent()).toBe("Nothing copied yet.");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    history.copied(text("later one"));
    history.copied(text("later two"));
    await until(async () => (await popupRows(page).count()) === 2, "the rows came");
    expect(await selectedIndex(page)).toBe(0);
  });

  it("the arrows hold the selection within the rows and a new search starts at the first", async () => {
    history.entries = [text("one e"), text("two e"), text("three e")];
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 3, "the rows showed");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
    expect(await selectedIndex(page)).toBe(2);
    await page.keyboard.press("ArrowUp");
    expect(await selectedIndex(page)).toBe(1);
    await page.keyboard.type("e");
    expect(await selectedIndex(page)).toBe(0);
  });

  it("a shown popup empties the search, keeps the kind, selects the first row and focuses the search", async () => {
    history.entries = [text("one"), text("two")];
    const page = await openPopup();
    await page.locator(".chip[data-kind='text']").click();
    await page.locator(".popup-search").fill("o");
    await page.keyboard.press("ArrowDown");
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await suite.native.emit("clip-popup", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
    await until(async () => (await page.locator(".popup-search").inputValue()) === "", "the search emptied");
    await until(
      () => page.evaluate(() => document.activeElement?.className === "popup-search"),
      "the search had the focus",
    );
    expect(await page.locator(".chip.on").getAttribute("data-kind")).toBe("text");
    expect(await selectedIndex(page)).toBe(0);
    await until(
      () => JSON.stringify(lastListing()) === JSON.stringify({ cmd: "clip_list", args: { limit: 50, kind: "text" } }),
      "the list reloaded",
    );
  });

  // The native side copies the entry (announced), then fails to paste it; the reload that copy brings
  // answers before the failure or after it. The message goes at the next key, or at a later showing.
  it.each([
    { order: "the reload answers first", listingMs: 0, failureMs: 200, ends: "the next key" },
    { order: "the failure answers first", listingMs: 300, failureMs: 0, ends: "a later showing" },
  ])("a failed paste after a typed search says so until $ends ($order)", async ({ listingMs, failureMs, ends }) => {
    history.status.autoPaste = true;
    history.entries = [text("secret-ish"), text("other")];
    const list = suite.native.commands.clip_list;
    let pasting = false;
    suite.native.commands.clip_list = async (args, label) => {
      if (pasting) await new Promise((r) => setTimeout(r, listingMs));
      return list ? list(args, label) : [];
    };
    suite.native.commands.clip_paste = async () => {
      pasting = true;
      history.changed();
      await new Promise((r) => setTimeout(r, failureMs));
      throw new Rejection({ code: "paste_failed", message: "no window to paste into" });
    };
    const page = await openPopup();
    await page.locator(".popup-search").fill("secret");
    await until(() => lastListing()?.cmd === "clip_search", "the search ran");
    // Enter pastes only once the status has said auto-paste is on; before, it copies and hides.
    await until(
      async () => (await page.locator(".popup-hint").textContent())?.startsWith("Enterpaste") === true,
      "the popup says Enter pastes",
    );
    await pauseClock(page);
    const before = listings().length;
    await page.keyboard.press("Enter");
    const message = "Copied, but auto-paste failed (no window to paste into). Press Ctrl+V / Ctrl+Shift+V.";
    await until(async () => (await page.locator(".clip-banner").textContent()) === message, "the message showed");
    await until(() => suite.native.callsOf("app_show").length === 1, "the popup asked to be shown");
    expect(suite.native.callsOf("app_show")[0].args).toEqual({ target: "clipboard" });

    await suite.native.emit("clip-popup", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
    await page.clock.runFor(100);
    await until(
      () =>
        listings()
          .slice(before)
          .some((c) => c.cmd === "clip_list"),
      "the emptied search reloaded",
    );
    await new Promise((r) => setTimeout(r, listingMs + 100));
    await caughtUp(page);
    await stillHolds(
      async () => expect(await page.locator(".clip-banner").textContent()).toBe(message),
      "the message",
      { ms: 200, after: "the shown popup reloaded" },
    );
    await page.clock.runFor(20_000);
    await caughtUp(page);
    expect(await page.locator(".clip-banner").textContent(), "20 s on the page's clock after the failure").toBe(
      message,
    );
    if (ends === "the next key") await page.keyboard.press("ArrowDown");
    else await suite.native.emit("clip-popup", "window://shown", { sentAtMs: 3, shownAtMs: 4, tab: null });
    await page.waitForSelector(".clip-banner", { state: "detached" });
  });

  it("an entry that vanished says so and the popup stays", async () => {
    history.status.autoPaste = true;
    history.entries = [text("gone soon")];
    suite.native.commands.clip_paste = rejects({
      code: "not_found",
      message: "clipboard entry 99 not found",
      reason: "entry_gone",
      values: {},
    });
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 1, "the row showed");
    await page.keyboard.press("Enter");
    await until(async () => (await page.locator(".clip-banner").count()) === 1, "the message showed");
    expect(await page.locator(".clip-banner").textContent()).toBe("This entry is no longer in the clipboard history.");
    await caughtUp(page);
    await stillHolds(() => expect(suite.native.callsOf("app_show")).toEqual([]), "no window asked for", {
      ms: 200,
      after: "the message showed",
    });
  });

  it.each([
    ["en", "a file list none of whose files is left", "files_gone", "None of these files exists any more."],
    ["ru", "a file list none of whose files is left", "files_gone", "Ни одного из этих файлов больше нет."],
    ["en", "a picture whose file went", "picture_gone", "The picture's file is gone from the clipboard history."],
    [
      "fr",
      "a picture whose file went",
      "picture_gone",
      "Le fichier de l’image a disparu de l’historique du presse-papiers.",
    ],
  ] as const)("in %s %s is said in words and the popup stays", async (lang, _name, reason, shown) => {
    suite.native.language = { pref: lang, resolved: lang };
    history.status.autoPaste = true;
    history.entries = [reason === "files_gone" ? files(["/home/ana/gone.txt"]) : image()];
    suite.native.commands.clip_paste = rejects({ code: "missing", message: "the native English", reason, values: {} });
    const page = await openPopup();
    await until(async () => (await popupRows(page).count()) === 1, "the row showed");
    await page.keyboard.press("Enter");
    await until(async () => (await page.locator(".clip-banner").count()) === 1, "the message showed");
    expect(await page.locator(".clip-banner").textContent()).toBe(shown);
  });
});

describe("outside text", () => {
  it("a preview holding markup shows as text in the tab and the popup and runs nothing", async () => {
    const markup = '<img src=x onerror="window.__pwned=1">';
    history.entries = [text(markup), image({ thumb: "javascript:window.__pwned=2" })];
    const tab = await openTab();
    await until(async () => (await tabRows(tab).count()) === 2, "the rows showed");
    const popup = await openPopup();
    await until(async () => (await popupRows(popup).count()) === 2, "the rows showed");
    expect(await tab.locator(".clip-content").textContent()).toBe(markup);
    expect(await popup.locator(".clip-text").textContent()).toBe(markup);
    for (const page of [tab, popup]) {
      expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
      expect(await page.locator(".clip-history img, .clip-list img").count()).toBe(0);
    }
  });
});
