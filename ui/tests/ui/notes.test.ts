// The notes screens in Chromium and in WebKitGTK against the fake bridge: the notes tab, the
// quick-note popup, the note editor and its rich-text body, against the real clock.
import { describe, expect, it } from "vitest";
import { caughtUp, ORIGIN, rejects, setShown, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";
import type { TestPage as Page } from "./test_page";
import { Events } from "../../src/shell/events";
import type { Note } from "../../src/shell/records";
import { FakeNotes, noteRecord, now, PIXEL } from "./notes_fake";

let notes: FakeNotes;
const outside: string[] = [];

// The browser's own language and time zone; every request that leaves the build is noted.
const suite = pageSuite({
  webkit: true,
  locale: null,
  timezoneId: null,
  setup: (_native, context) => {
    outside.length = 0;
    context.on("request", (request) => {
      if (!request.url().startsWith(`${ORIGIN}/`) && !request.url().startsWith("data:")) outside.push(request.url());
    });
  },
});

// Types the text one character after another in a single task of the page, so that every
// change falls inside the debounce however busy the machine is.
const typeAll = (page: Page, selector: string, text: string) =>
  page.evaluate(
    ([selector, text]) => {
      const input = document.querySelector<HTMLInputElement>(selector)!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (let i = 1; i <= text.length; i++) {
        setter.call(input, text.slice(0, i));
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    },
    [selector, text] as const,
  );
const argsOf = (cmd: string) => suite.native.callsOf(cmd).map((c) => c.args);

async function notesTab(records: readonly Note[] = []): Promise<Page> {
  notes = new FakeNotes(suite.native, records);
  const page = await suite.native.open("main");
  await until(() => suite.native.callsOf("notes_list").length > 0, "the list was asked for");
  await caughtUp(page);
  return page;
}

const rows = (page: Page) =>
  page
    .locator(".note")
    .evaluateAll((items) =>
      items.map((item) => [
        item.querySelector(".note-heading")?.textContent ?? "",
        item.querySelector(".note-preview")?.textContent ?? null,
        item.querySelector(".note-meta")?.textContent ?? "",
      ]),
    );

// Opens the editor on a row and waits until it is ready: the body has the focus.
async function openNote(page: Page, index: number): Promise<void> {
  await page.locator(".note-open").nth(index).click();
  await page.waitForFunction(
    () => document.activeElement?.matches(".note-dialog .note-rich, .note-dialog .note-plain") === true,
  );
}

describe("notes tab", () => {
  it("rows show headline, preview, conflict badge and time, pinned first as answered", async () => {
    // Times that read "2 minutes ago" for the better part of a minute, however long a busy
    // machine takes to draw the rows.
    const page = await notesTab([
      noteRecord("a", { title: "Groceries", body: "- [ ] milk\n- [x] eggs", pinned: true, updatedAt: now() - 100_000 }),
      noteRecord("b", { body: "# Plan\n\n**bold** idea\n\nthird line", updatedAt: now() - 100_000 }),
      noteRecord("d", { body: "", updatedAt: now() - 105_000 }),
      noteRecord("c", { body: "other version", conflictOf: "b", updatedAt: now() - 7_200_000 }),
    ]);
    expect(await rows(page)).toEqual([
      ["Groceries", "\u2610 milk\n\u2611 eggs", "2 minutes ago"],
      ["Plan", "bold idea\nthird line", "2 minutes ago"],
      ["Untitled", null, "2 minutes ago"],
      ["other version", null, "Conflict 2 hours ago"],
    ]);
    expect(await page.locator(".note").first().getAttribute("class")).toBe("note pinned");
    expect(await page.locator(".note .badge").getAttribute("title")).toBe(
      "Edited on two devices at once; this is the other version",
    );
  });

  it.each([
    ["typing gives one trimmed notes_search", "  milk  ", [{ query: "milk" }], 0, "Groceries"],
    ["blanks list every note and say no matches when there are none", "   ", [], 1, null],
  ])("%s", async (_name, typed, searches, lists, first) => {
    const page = await notesTab(
      first === null
        ? []
        : [noteRecord("a", { title: "Groceries", body: "milk" }), noteRecord("b", { title: "Other" })],
    );
    const listsBefore = suite.native.callsOf("notes_list").length;
    await typeAll(page, ".search", typed);
    await until(
      () =>
        argsOf("notes_search").length + suite.native.callsOf("notes_list").length - listsBefore >=
        searches.length + lists,
      "the debounced load was asked for",
    );
    await caughtUp(page);
    // A second load would follow within a task of the first change.
    await stillHolds(
      () => {
        expect(argsOf("notes_search")).toEqual(searches);
        expect(suite.native.callsOf("notes_list").length - listsBefore).toBe(lists);
      },
      "one load and no second",
      { ms: 300, after: "the first load was answered" },
    );
    if (first === null) expect(await page.locator(".empty").textContent()).toBe("No matching notes.");
    else expect((await rows(page)).map((r) => r[0])).toEqual([first]);
  });

  it("a typed key's search goes out before any later task of the page, the drawing of the key among them", async () => {
    const page = await notesTab([noteRecord("a", { title: "Groceries", body: "milk" })]);
    const sentBeforeTheNextTask = await page.evaluate(
      () =>
        new Promise<boolean>((resolve) => {
          const bridge = window as unknown as { __cvNative: (cmd: string, args: unknown) => Promise<unknown> };
          const real = bridge.__cvNative;
          let taskRan = false;
          bridge.__cvNative = (cmd, args) => {
            if (cmd === "notes_search") resolve(!taskRan);
            return real(cmd, args);
          };
          setTimeout(() => (taskRan = true));
          const input = document.querySelector<HTMLInputElement>(".search")!;
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "m");
          input.dispatchEvent(new Event("input", { bubbles: true }));
        }),
    );
    expect(sentBeforeTheNextTask).toBe(true);
    await until(async () => (await rows(page)).length === 1, "the search's row shows");
  });

  it("an empty list invites the first note; a failed load keeps the rows under the banner", async () => {
    const page = await notesTab([]);
    expect(await page.locator(".empty").textContent()).toBe("No notes yet. Click “New note” (Ctrl+N) to write one.");
    notes.live.push(noteRecord("a", { title: "Kept" }));
    await suite.native.emit("main", "notes://changed", null);
    await page.waitForSelector(".note");
    suite.native.commands.notes_list = rejects({ code: "database", message: "database is locked" });
    await suite.native.emit("main", "notes://changed", null);
    await page.waitForSelector(".banner.error");
    expect(await page.locator(".banner.error").textContent()).toBe("database is locked");
    expect((await rows(page)).map((r) => r[0])).toEqual(["Kept"]);
  });

  it("a change while the window is hidden is loaded once, as it is shown", async () => {
    const page = await notesTab([noteRecord("a", { title: "First" })]);
    await setShown(page, false);
    const listsBefore = suite.native.callsOf("notes_list").length;
    notes.live.unshift(noteRecord("b", { title: "Quick one" }), noteRecord("c", { title: "Quick two" }));
    await suite.native.emit("main", "notes://changed", null);
    await suite.native.emit("main", "notes://changed", null);
    await stillHolds(() => suite.native.callsOf("notes_list").length === listsBefore, "no load while hidden", {
      ms: 300,
      after: "two changes",
    });
    await setShown(page, true);
    await until(async () => (await rows(page)).length === 3, "the new notes showed");
    expect(suite.native.callsOf("notes_list").length).toBe(listsBefore + 1);
  });

  it("a slow answer to an earlier search never replaces the rows of a later one", async () => {
    const page = await notesTab([noteRecord("a", { title: "alpha" }), noteRecord("b", { title: "beta" })]);
    const answer = suite.native.commands.notes_search;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    suite.native.commands.notes_search = async (args, label) => {
      if (args.query === "a") await held;
      return answer!(args, label);
    };
    await typeAll(page, ".search", "a");
    await until(() => argsOf("notes_search").length === 1, "the first search was sent");
    await typeAll(page, ".search", "al");
    release();
    await until(() => argsOf("notes_search").some((args) => args.query === "al"), "the later search was sent");
    await caughtUp(page);
    expect((await rows(page)).map((r) => r[0])).toEqual(["alpha"]);
  });

  it("an earlier search answered after a later one leaves the later one's rows", async () => {
    const page = await notesTab([noteRecord("a", { title: "alpha" }), noteRecord("b", { title: "beta" })]);
    const answer = suite.native.commands.notes_search;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    suite.native.commands.notes_search = async (args, label) => {
      // The earlier search's rows are read before it is held: they are the two notes.
      const rows = await answer!(args, label);
      if (args.query === "a") await held;
      return rows;
    };
    await typeAll(page, ".search", "a");
    await until(() => argsOf("notes_search").length === 1, "the earlier search was sent");
    await typeAll(page, ".search", "al");
    await until(async () => (await rows(page)).length === 1, "the later search's rows show");
    expect(argsOf("notes_search")).toEqual([{ query: "a" }, { query: "al" }]);
    release();
    await caughtUp(page);
    expect((await rows(page)).map((r) => r[0])).toEqual(["alpha"]);
  });

  it("delete asks, shows the toast, Undo restores; a second delete replaces the first in the toast", async () => {
    const page = await notesTab([
      noteRecord("a", { title: "First" }),
      noteRecord("b", { title: "Second", updatedAt: now() - 300_000 }),
    ]);
    await page.locator(".icon.delete").first().click();
    expect(await page.locator(".confirm-dialog p").textContent()).toBe(
      "“First” will be deleted. You can undo it right after.",
    );
    // Ctrl+N does nothing while the confirmation is open.
    await page.keyboard.press("Control+n");
    await caughtUp(page);
    await stillHolds(
      async () => expect(await page.locator(".note-dialog, .dialog-backdrop").count()).toBe(0),
      "no editor",
      {
        ms: 200,
        after: "Ctrl+N was pressed",
      },
    );
    await page.locator(".confirm-dialog .btn.danger-solid").click();
    await page.waitForSelector(".toast");
    expect(await page.locator(".toast").textContent()).toBe("Note deleted" + "Undo");
    await suite.native.emit("main", "notes://changed", null);
    await until(async () => (await rows(page)).length === 1, "the list followed");
    await page.locator(".icon.delete").first().click();
    await page.locator(".confirm-dialog .btn.danger-solid").click();
    await until(() => suite.native.callsOf("notes_delete").length === 2, "the second delete went");
    // Its answer puts the second note in the toast.
    await caughtUp(page);
    await page.locator(".toast button").click();
    expect(argsOf("notes_restore")).toEqual([{ id: "b" }]);
    expect(await page.locator(".toast").count()).toBe(0);
  });

  const focused = (page: Page) =>
    page.evaluate(() => {
      const e = document.activeElement;
      return e ? `${e.tagName.toLowerCase()}.${[...e.classList].join(".")} ${e.textContent ?? ""}`.trim() : "";
    });

  it("the delete confirmation keeps the focus, reads its message, and gives the focus back on Cancel", async () => {
    // Made a millisecond apart, the second would be the newer and listed first.
    const page = await notesTab([
      noteRecord("a", { title: "First" }),
      noteRecord("b", { title: "Second", updatedAt: now() - 300_000 }),
    ]);
    await page.locator(".icon.delete").first().focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused(page)) === "button.btn Cancel", "Cancel has the focus");
    const described = await page.evaluate(() => {
      const dialog = document.querySelector(".confirm-dialog")!;
      return document.getElementById(dialog.getAttribute("aria-describedby") ?? "")?.textContent;
    });
    expect(described).toBe("“First” will be deleted. You can undo it right after.");
    const walk: string[] = [];
    for (const key of ["Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      walk.push(await focused(page));
    }
    expect(walk).toEqual([
      "button.btn.danger-solid Delete",
      "button.btn Cancel",
      "button.btn.danger-solid Delete",
      "button.btn Cancel",
    ]);
    // A focus sent behind the dialog comes back, so the arrows cannot switch tabs under it.
    await page.locator('.tab[data-tab="notes"]').focus();
    expect(await focused(page)).toBe("button.btn Cancel");
    await page.keyboard.press("ArrowRight");
    expect(await page.locator('.tab[aria-selected="true"]').getAttribute("data-tab")).toBe("notes");
    await page.keyboard.press("Escape");
    await page.locator(".confirm-dialog").waitFor({ state: "detached" });
    expect(await focused(page)).toBe("button.icon.delete.glyph.ic-trash");
  });

  it.each([
    ["the next row", ["a", "b", "c"], 1, "Third"],
    ["the row before when the last goes", ["a", "b"], 1, "First"],
    ["the search when none is left", ["a"], 0, "input.search"],
  ])("after a delete by keyboard the focus goes to %s, and Ctrl+Z takes the delete back", async (_n, ids, at, next) => {
    const titles: Record<string, string> = { a: "First", b: "Second", c: "Third" };
    const page = await notesTab(ids.map((id, i) => noteRecord(id, { title: titles[id], updatedAt: now() - i * 1000 })));
    await page.locator(".icon.delete").nth(at).focus();
    await page.keyboard.press("Enter");
    await page.locator(".confirm-dialog .btn.danger-solid").focus();
    await page.keyboard.press("Enter");
    await suite.native.emit("main", "notes://changed", null);
    await until(async () => (await rows(page)).length === ids.length - 1, "the row went");
    await until(async () => (await focused(page)).includes(next), `the focus is on ${next}`);
    if (next !== "input.search") {
      await page.keyboard.press("Control+z");
      await until(() => suite.native.callsOf("notes_restore").length === 1, "the note was restored");
      expect(argsOf("notes_restore")).toEqual([{ id: ids[at] }]);
    }
  });

  it("Undo brings the row back even when the deletion's reload answers after the restore", async () => {
    const page = await notesTab([noteRecord("a", { title: "First" })]);
    const answer = suite.native.commands.notes_list;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let hold = true;
    suite.native.commands.notes_list = async (args, label) => {
      const rows = await answer!(args, label);
      if (hold) {
        hold = false;
        await held;
      }
      return rows;
    };
    await page.locator(".icon.delete").click();
    await page.locator(".confirm-dialog .btn.danger-solid").click();
    await page.waitForSelector(".toast");
    await suite.native.emit("main", "notes://changed", null);
    await page.locator(".toast button").click();
    await until(() => suite.native.callsOf("notes_restore").length === 1, "the note was restored");
    await suite.native.emit("main", "notes://changed", null);
    release();
    await until(async () => (await rows(page)).length === 1, "the row is back");
    await caughtUp(page);
    expect((await rows(page)).map((r) => r[0])).toEqual(["First"]);
  });

  it("the toast goes 5000 ms after the last deletion", async () => {
    const page = await notesTab([noteRecord("a", { title: "First" })]);
    await page.locator(".icon.delete").click();
    // Timed from before the deletion, which starts the toast's time: the moment the test sees the
    // toast can come late on a busy machine, and what is left then is less than the whole time.
    const deleting = Date.now();
    await page.locator(".confirm-dialog .btn.danger-solid").click();
    await page.waitForSelector(".toast");
    await page.waitForSelector(".toast", { state: "detached", timeout: 8000 });
    expect(Date.now() - deleting).toBeGreaterThanOrEqual(4990);
  });

  it("Ctrl+F focuses and selects the search, Ctrl+N opens a new note, Escape empties the query", async () => {
    const page = await notesTab([noteRecord("a", { title: "One" })]);
    await page.locator(".search").fill("on");
    await page.mouse.click(5, 400);
    await page.keyboard.press("Control+f");
    expect(
      await page.evaluate(() => [
        document.activeElement?.className,
        window.getSelection()?.toString() ?? "",
        (document.activeElement as HTMLInputElement).selectionEnd,
      ]),
    ).toEqual(["search", "on", 2]);
    await page.keyboard.press("Escape");
    expect(await page.locator(".search").inputValue()).toBe("");
    await page.keyboard.press("Control+n");
    await page.waitForSelector('.note-dialog[aria-label="New note"]');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("note-title-input");
  });
});

describe("quick-note popup", () => {
  async function popup(): Promise<Page> {
    notes = new FakeNotes(suite.native);
    const page = await suite.native.open("note-popup");
    await page.waitForSelector(".popup-input:focus");
    return page;
  }

  it("shows the hints, Enter saves the trimmed text once and hides", async () => {
    let answer: () => void = () => {};
    const page = await popup();
    expect(await page.locator(".popup-hint").textContent()).toBe(
      "Entersave" + "ShiftEnternew line" + "CtrlEntersave & open" + "Escclose",
    );
    suite.native.commands.notes_create = (args) =>
      new Promise((resolve) => (answer = () => resolve(noteRecord("n1", { body: String(args.body) }))));
    await page.keyboard.type("  first line");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("second  ");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await until(() => suite.native.callsOf("notes_create").length === 1, "the note was sent");
    answer();
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the popup hid");
    expect(argsOf("notes_create")).toEqual([{ body: "first line\nsecond" }]);
    expect(await page.locator(".popup-input").inputValue()).toBe("");
    expect(await page.locator(".popup-hint").textContent()).toBe("Saved");
  });

  it.each([
    ["Shift+Enter", "Shift+Enter"],
    ["Ctrl+Shift+Enter", "Control+Shift+Enter"],
  ])("%s never saves", async (name, keys) => {
    const page = await popup();
    await page.keyboard.type("text");
    await page.keyboard.press(keys);
    await caughtUp(page);
    await stillHolds(() => expect(suite.native.callsOf("notes_create")).toEqual([]), "nothing saved", {
      ms: 200,
      after: `${name} was pressed`,
    });
  });

  it("Escape hides the popup when the key comes up, keeping the text", async () => {
    const page = await popup();
    await page.keyboard.type("half a thought");
    await page.keyboard.down("Escape");
    await caughtUp(page);
    await stillHolds(() => expect(suite.native.callsOf("plugin:window|hide")).toEqual([]), "still shown", {
      ms: 200,
      after: "Escape went down",
    });
    await page.keyboard.up("Escape");
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the popup hid");
    expect(await page.locator(".popup-input").inputValue()).toBe("half a thought");
  });

  it("Ctrl+Enter saves and shows the notes tab", async () => {
    const page = await popup();
    await page.keyboard.type("open me");
    await page.keyboard.press("Control+Enter");
    await until(() => suite.native.callsOf("app_show").length === 1, "the main window was asked for");
    expect(argsOf("app_show")).toEqual([{ target: "notes" }]);
    expect(suite.native.callsOf("plugin:window|hide")).toEqual([]);
  });

  it("a failed creation keeps the text; the next show clears the message, not the text", async () => {
    const page = await popup();
    suite.native.commands.notes_create = rejects({ code: "database", message: "disk full" });
    await page.keyboard.type("keep me");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".popup-hint.error");
    expect(await page.locator(".popup-hint").textContent()).toBe("disk full");
    await suite.native.emit("note-popup", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
    await page.waitForSelector(".popup-hint:not(.error) .hints");
    expect(await page.locator(".popup-input").inputValue()).toBe("keep me");
  });
});

describe("note editor", () => {
  const save = (page: Page) => page.locator(".note-dialog .btn.primary").click();
  const closed = (page: Page) => page.waitForSelector(".note-dialog", { state: "detached" });

  it("the toolbar's buttons and a checklist's boxes are named in words, the page's own for the buttons", async () => {
    suite.native.language = { pref: "fr", resolved: "fr" };
    const page = await notesTab([noteRecord("a", { title: "Liste", body: "- [ ] tag 0.9.1\n- [x] \n\ntext" })]);
    await openNote(page, 0);
    const names = (role: "button" | "checkbox") =>
      page
        .locator(`.note-dialog [role=toolbar] button, .note-dialog input[type=checkbox]`)
        .evaluateAll(
          (all, wanted) =>
            all
              .filter((e) => (wanted === "checkbox") === (e.getAttribute("type") === "checkbox"))
              .map((e) => e.getAttribute("aria-label")),
          role,
        );
    expect((await names("button")).slice(0, 3)).toEqual(["Gras", "Italique", "Barré"]);
    expect(await names("checkbox")).toEqual(["tag 0.9.1", "Élément vide de la liste de tâches"]);
  });

  it("Tab goes round inside the editor, and closing it gives the focus back to its row", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text" })]);
    await page.locator(".note-open").first().focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.matches(".note-dialog .note-rich") === true);
    const inside: boolean[] = [];
    for (const key of [...Array<string>(20).fill("Tab"), ...Array<string>(20).fill("Shift+Tab")]) {
      await page.keyboard.press(key);
      inside.push(await page.evaluate(() => document.querySelector(".note-dialog")!.contains(document.activeElement)));
    }
    expect(inside.every(Boolean)).toBe(true);
    await page.keyboard.press("Escape");
    await closed(page);
    expect(await page.evaluate(() => document.activeElement?.matches(".note-open"))).toBe(true);
  });

  it.each([
    ["pin only", async (page: Page) => page.locator(".note-dialog .icon.pin").click(), { id: "a", pinned: true }],
    [
      "body only",
      async (page: Page) => page.keyboard.type(" more"),
      { id: "a", body: "Body text more", baseVersion: "v1000-a" },
    ],
    [
      "title only",
      async (page: Page) => page.locator(".note-title-input").fill("New title"),
      { id: "a", title: "New title", baseVersion: "v1000-a" },
    ],
    ["nothing, saved with Ctrl+S", async () => {}, { id: "a" }],
  ])("saving after changing %s sends only that", async (_name, change, sent) => {
    // A text change names the version it was made on.
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", updatedAt: 1000 })]);
    await openNote(page, 0);
    await change(page);
    await page.keyboard.press("Control+s");
    await closed(page);
    expect(argsOf("notes_update")).toEqual([sent]);
  });

  it.each([2, 100])("typing right after opening a %i KB note writes at its end", async (kb) => {
    const paragraphs: string[] = [];
    for (let i = 0; paragraphs.join("\n\n").length < kb * 1024; i++)
      paragraphs.push(`Paragraph ${i} holds a line of words that wraps at the width of the dialog, or nearly.`);
    const body = paragraphs.join("\n\n");
    const page = await notesTab([noteRecord("a", { title: "Long", body })]);
    await openNote(page, 0);
    await page.keyboard.type("END");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    const sent = String(argsOf("notes_update")[0].body);
    expect(sent.slice(-120)).toBe(`${body}END`.slice(-120));
    expect(sent.length).toBe(body.length + 3);
  });

  // Each body gets one key typed at its end; the rest comes back as stored, although the editor
  // writes each of these forms its own way.
  it.each([
    ["a bare address", "see https://example.com/a_b?x=1 for more", "see https://example.com/a_b?x=1 for moreX"],
    ["underscores and asterisks in words", "snake_case_name, 2*3*4 and a*b*c", "snake_case_name, 2*3*4 and a*b*cX"],
    // Shown as their source, which the caret opens after.
    ["character references", "&copy; &#169; &lt; &amp; &quot; AT&T", "&copy; &#169; &lt; &amp; &quot; AT&T\n\nX"],
    [
      "a table",
      "before\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nafter",
      "before\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nafterX",
    ],
    ["nested star bullets", "* one\n    * nested\n* two", "* one\n    * nested\n* twoX"],
    ["a numbered list with parentheses", "3) three\n4) four", "3) three\n4) fourX"],
    ["a code fence holding backticks", "````\n```inner```\n````", "````\n```inner```X\n````"],
    ["a fence of tildes", "~~~\nlet a = 1;\n~~~", "~~~\nlet a = 1;X\n~~~"],
    ["trailing spaces", "line one   \nline two  \n\nnext", "line one   \nline two  \n\nnextX"],
    ["underscore emphasis", "__bold__ and _it_ here", "__bold__ and _it_ hereX"],
    [
      "a tilde, brackets and a backslash",
      "a ~ tilde, [brackets] and back\\slash",
      "a ~ tilde, [brackets] and back\\slashX",
    ],
    ["headings of other forms", "Title\n=====\n\n## Closed ##\n\ntext", "Title\n=====\n\n## Closed ##\n\ntextX"],
    // The caret opens at the end of the last block, whatever its kind.
    ["a bulleted list", "Things to buy:\n\n- milk\n- bread", "Things to buy:\n\n- milk\n- breadX"],
    ["a numbered list", "1. one\n2. two", "1. one\n2. twoX"],
    ["a checklist", "- [ ] milk\n- [x] bread", "- [ ] milk\n- [x] breadX"],
    ["a quotation", "> quoted", "> quotedX"],
    ["a heading", "# Shopping", "# ShoppingX"],
    ["a horizontal rule", "above\n\n---", "above\n\n---\n\nX"],
  ])("%s comes back as stored but for the key typed at its end", async (_name, body, saved) => {
    const page = await notesTab([noteRecord("a", { title: "T", body })]);
    await openNote(page, 0);
    await page.keyboard.type("X");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")[0].body).toBe(saved);
  });

  it("a body over 32 KiB opens as plain text with a notice; what is typed at its end is saved", async () => {
    const body = "# Heading\n\n" + "word ".repeat(7000).trim();
    const page = await notesTab([noteRecord("a", { title: "Big", body, updatedAt: 1000 })]);
    await page.locator(".note-open").first().click();
    await page.waitForFunction(() => document.activeElement?.matches(".note-dialog .note-plain") === true);
    expect(await page.locator(".note-dialog .banner").textContent()).toBe(
      "This note is long, so it opens as plain Markdown text.",
    );
    await page.keyboard.type(" end");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")).toEqual([{ id: "a", body: `${body} end`, baseVersion: "v1000-a" }]);
  });

  // Each begun with the body empty, as in a new note; none may take the page down.
  it.each([
    ["the Bulleted list button", "button:Bulleted list", "- milk"],
    ["Ctrl+Shift+8", "Control+Shift+8", "- milk"],
    ["Ctrl+Shift+7", "Control+Shift+7", "1. milk"],
    ["Ctrl+Shift+9", "Control+Shift+9", "- [ ] milk"],
    ["Ctrl+Shift+B", "Control+Shift+B", "> milk"],
    ["a pasted HTML list", "paste:<ul><li>a</li><li>b</li></ul>", "- a\n- bmilk"],
  ])("a list or quote begun in a new note's empty body with %s takes what is typed", async (_name, how, body) => {
    const page = await notesTab([]);
    await page.locator(".toolbar .btn.primary").click();
    await page.waitForFunction(() => document.activeElement?.matches(".note-title-input") === true);
    await page.keyboard.type("Shopping");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.matches(".note-dialog .note-rich") === true);
    const [kind, what] = how.split(/:(.*)/s);
    if (kind === "button") await page.locator(`.note-dialog [aria-label="${what}"]`).click();
    else if (kind === "paste")
      await page.evaluate((html) => {
        const data = new DataTransfer();
        data.setData("text/html", html);
        document
          .querySelector(".note-rich")!
          .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, what);
    else await page.keyboard.press(kind);
    await page.keyboard.type("milk");
    await page.keyboard.press("Control+s");
    await closed(page);
    expect(argsOf("notes_create")).toEqual([{ title: "Shopping", body }]);
  });

  it("a new pinned note is created, then pinned", async () => {
    const page = await notesTab([]);
    await page.locator(".toolbar .btn.primary").click();
    await page.waitForSelector(".note-dialog .note-rich");
    await page.keyboard.type("Shopping");
    await page.keyboard.press("Enter");
    await page.keyboard.type("milk");
    await page.locator(".note-dialog .icon.pin").click();
    await save(page);
    await closed(page);
    expect(
      suite.native.calls
        .filter((c) => c.cmd.startsWith("notes_") && c.cmd !== "notes_list")
        .map((c) => [c.cmd, c.args]),
    ).toEqual([
      ["notes_create", { body: "milk", title: "Shopping" }],
      ["notes_update", { id: "n1", pinned: true }],
    ]);
  });

  it("Enter in the title puts the focus in the body before the next key", async () => {
    const page = await notesTab([]);
    await page.locator(".toolbar .btn.primary").click();
    await page.waitForSelector(".note-dialog .note-rich");
    // The key and the check in one task of the page: a focus that waits for a frame would let
    // the keys typed right after Enter land in the title.
    const focused = await page.evaluate(() => {
      const title = document.querySelector<HTMLInputElement>(".note-title-input")!;
      title.focus();
      title.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      return document.activeElement?.matches(".note-dialog .note-rich") === true;
    });
    expect(focused).toBe(true);
  });

  it("a failed pin after the creation, then Save, creates one note and pins it", async () => {
    const page = await notesTab([]);
    await page.keyboard.press("Control+n");
    await page.waitForSelector(".note-dialog .note-rich");
    await page.keyboard.type("Once");
    await page.locator(".note-dialog .icon.pin").click();
    suite.native.commands.notes_update = rejects({ code: "database", message: "locked" });
    await save(page);
    await page.waitForSelector(".note-dialog .banner.error");
    expect(await page.locator('.note-dialog[aria-label="New note"]').count()).toBe(1);
    suite.native.commands.notes_update = (args) => notes.find(String(args.id));
    await save(page);
    await closed(page);
    expect(argsOf("notes_create")).toEqual([{ body: "", title: "Once" }]);
    expect(argsOf("notes_update")).toEqual([
      { id: "n1", pinned: true },
      { id: "n1", pinned: true },
    ]);
  });

  it.each([
    ["a list", "- one\n- two"],
    ["a checklist", "- [ ] open"],
    ["a picture", `![](cvimg:${"c".repeat(64)})`],
    ["a table", "| a |\n| - |\n| 1 |"],
    ["a link and underscores", "see [site](https://example.test) _it_"],
  ])("a note ending in %s opened and closed sends nothing and asks nothing", async (_name, body) => {
    const page = await notesTab([noteRecord("a", { title: "T", body })]);
    await openNote(page, 0);
    await caughtUp(page);
    await stillHolds(
      async () => expect(await page.locator(".note-dialog .btn.primary").isDisabled()).toBe(true),
      "Save disabled",
      {
        ms: 300,
        after: "the editor took the focus",
      },
    );
    await page.keyboard.press("Escape");
    await closed(page);
    expect(argsOf("notes_update")).toEqual([]);
  });

  it("a changed note asks before closing; Escape hides the prompt, Discard closes without saving", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    await page.keyboard.type("!");
    await page.keyboard.press("Escape");
    expect(await page.locator(".note-dialog .dialog-foot .muted").textContent()).toBe("You have unsaved changes.");
    await page.keyboard.press("Escape");
    expect(await page.locator(".note-dialog .dialog-foot").textContent()).not.toContain("unsaved");
    await page.mouse.click(5, 5);
    await page.locator(".note-dialog .btn", { hasText: "Discard" }).click();
    await closed(page);
    expect(argsOf("notes_update")).toEqual([]);
  });

  it.each([
    ["a short body", "text"],
    [
      "a 30 KiB body",
      Array.from({ length: 780 }, (_, i) => (i % 7 ? `Line ${i} with *some* words to read.` : `## Part ${i}`)).join(
        "\n\n",
      ),
    ],
  ])(
    "Escape pressed the moment the editor shows, before its body has the focus, closes it: %s",
    async (_name, body) => {
      const page = await notesTab([noteRecord("a", { title: "T", body })]);
      // The first opening fetches the editor's script.
      await openNote(page, 0);
      await page.keyboard.press("Escape");
      await closed(page);
      const early = await page.evaluate(async () => {
        document.querySelector<HTMLButtonElement>(".note-open")!.click();
        // Only microtasks: the editor's own focus waits for a task of its own.
        for (let i = 0; i < 1000 && !document.querySelector(".note-dialog"); i++) await Promise.resolve();
        const focused = document.activeElement!;
        const where = focused.matches(".note-rich")
          ? "body"
          : focused.matches(".note-dialog")
            ? "dialog"
            : focused.className;
        focused.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
        return where;
      });
      expect(early).toBe("dialog");
      await closed(page);
      expect(argsOf("notes_update")).toEqual([]);
    },
  );

  it("a press on a part of the dialog that takes no focus keeps its keys", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    await page.locator(".note-dialog .dialog-foot .muted").click();
    await page.keyboard.press("Escape");
    await closed(page);
  });

  it("a page loaded again, as at the next start, opens the editor on the draft; a save ends the draft", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", updatedAt: 1000 })]);
    await openNote(page, 0);
    await page.keyboard.type(" more");
    await page.locator(".note-title-input").fill("Changed");
    await page.reload();
    await page.waitForFunction(() => document.activeElement?.matches(".note-dialog .note-rich") === true);
    expect(await page.locator(".note-title-input").inputValue()).toBe("Changed");
    expect(await page.locator(".note-rich").textContent()).toBe("Body text more");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the draft was saved");
    // The draft's edit was made on the version opened before the restart.
    expect(argsOf("notes_update")).toEqual([
      { id: "a", title: "Changed", body: "Body text more", baseVersion: "v1000-a" },
    ]);
    await page.reload();
    await until(() => suite.native.callsOf("notes_list").length > 1, "the list was asked for again");
    await caughtUp(page);
    expect(await page.locator(".note-dialog").count()).toBe(0);
  });

  const arrivedText = (page: Page) => page.locator(".note-dialog .note-arrived").textContent();

  it("another device's version arriving while the note is open is told at once; a save keeps both", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", updatedAt: 1000 })]);
    await openNote(page, 0);
    await page.keyboard.type(" mine");
    expect(await page.locator(".note-arrived").count()).toBe(0);
    notes.arrive("a", { body: "theirs", updatedAt: 1000 });
    await suite.native.emit("main", "notes://changed", null);
    await page.waitForSelector(".note-dialog .note-arrived");
    expect(await arrivedText(page)).toBe(
      "This note was changed on another device. Saving keeps both versions.Take the other version",
    );
    await page.keyboard.type("!");
    await page.keyboard.press("Control+s");
    await closed(page);
    // The version opened, though the other one has the same update time.
    expect(argsOf("notes_update")).toEqual([{ id: "a", body: "Body text mine!", baseVersion: "v1000-a" }]);
  });

  it("taking the other version shows it, and a save then stands on it", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", pinned: true })]);
    await openNote(page, 0);
    await page.keyboard.type(" mine");
    await page.locator(".note-title-input").fill("My title");
    notes.arrive("a", { title: "Their title", body: "- theirs\n\nend", pinned: false });
    const theirs = notes.find("a").version;
    await suite.native.emit("main", "notes://changed", null);
    await page.getByRole("button", { name: "Take the other version" }).click();
    await page.waitForSelector(".note-arrived", { state: "detached" });
    expect(await page.locator(".note-title-input").inputValue()).toBe("Their title");
    expect(await page.locator(".note-rich").textContent()).toBe("theirsend");
    expect(await page.locator(".note-dialog .icon.pin").getAttribute("class")).toBe("icon pin");
    expect(await page.locator(".dialog-foot .btn.primary").isDisabled()).toBe(true);
    // The body the dialog stands on now takes the caret at its end, as at an opening.
    await page.waitForFunction(() => document.activeElement?.matches(".note-dialog .note-rich") === true);
    await page.keyboard.type(" too");
    await page.keyboard.press("Control+s");
    await closed(page);
    expect(argsOf("notes_update")).toEqual([{ id: "a", body: "- theirs\n\nend too", baseVersion: theirs }]);
  });

  it("a deletion from another device is told; the save keeps the note with the edit", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", updatedAt: 1000 })]);
    await openNote(page, 0);
    await page.keyboard.type(" mine");
    notes.deleted.push(...notes.live.splice(0, 1));
    await suite.native.emit("main", "notes://changed", null);
    await page.waitForSelector(".note-dialog .note-arrived");
    expect(await arrivedText(page)).toBe("This note was deleted on another device. Saving keeps it with your changes.");
    expect(await page.getByRole("button", { name: "Take the other version" }).count()).toBe(0);
  });

  it("a draft whose note moved on while the program was closed is told as it opens again", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text", updatedAt: 1000 })]);
    await openNote(page, 0);
    await page.keyboard.type(" more");
    await until(() => page.evaluate(() => localStorage.getItem("cv.noteDraft") !== null), "the draft was kept");
    notes.arrive("a", { body: "theirs" });
    await page.reload();
    await page.waitForSelector(".note-dialog .note-arrived");
    expect(await page.locator(".note-rich").textContent()).toBe("Body text more");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the draft was saved");
    expect(argsOf("notes_update")).toEqual([{ id: "a", body: "Body text more", baseVersion: "v1000-a" }]);
  });

  it("a note opened with no version arriving says nothing, also after its own changes", async () => {
    const page = await notesTab([noteRecord("a", { title: "Title", body: "Body text" })]);
    await openNote(page, 0);
    await suite.native.emit("main", "notes://changed", null);
    await until(() => suite.native.callsOf("notes_get").length === 2, "the note was looked at again");
    await caughtUp(page);
    expect(await page.locator(".note-arrived").count()).toBe(0);
  });

  it("a hotkey tab switch keeps the open editor and its draft", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    await page.keyboard.type(" draft");
    await suite.native.emit("main", "window://toggle-tab", "clipboard");
    await page.waitForSelector('.tab[data-tab="clipboard"][aria-selected="true"]');
    expect(await page.locator(".note-dialog").isVisible()).toBe(false);
    await page.locator('.tab[data-tab="notes"]').click();
    await page.waitForSelector(".note-dialog", { state: "visible" });
    expect(await page.locator(".note-rich").textContent()).toBe("text draft");
  });

  it("deleting from the editor names the raw first line and offers undo in the tab", async () => {
    const page = await notesTab([noteRecord("a", { body: "## Plan\nmore" })]);
    await openNote(page, 0);
    await page.locator(".note-dialog .btn.danger").click();
    expect(await page.locator(".confirm-dialog p").textContent()).toBe(
      "“## Plan” will be deleted. You can undo it right after.",
    );
    await page.locator(".confirm-dialog .btn.danger-solid").click();
    await closed(page);
    await page.waitForSelector(".toast");
    expect(argsOf("notes_delete")).toEqual([{ id: "a" }]);
  });
});

describe("pictures in the body", () => {
  // Pastes or drops a DataTransfer made in the page: files by name and type, and text.
  async function transfer(page: Page, kind: "paste" | "drop", files: readonly string[], text = "") {
    await page.evaluate(
      ([kind, files, text]) => {
        const data = new DataTransfer();
        for (const name of files) {
          // A file named big… is just over a megabyte.
          const bytes = name.startsWith("big") ? new Uint8Array(1024 * 1024 + 1) : new Uint8Array(5);
          bytes.set([137, 80, 78, 71, name.length]);
          data.items.add(new File([bytes], name, { type: "image/png" }));
        }
        if (text) data.setData("text/plain", text);
        const target = document.querySelector(".note-rich")!;
        if (kind === "paste")
          target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        else {
          // Just past the end of the first paragraph's text.
          const range = document.createRange();
          range.selectNodeContents(target.querySelector("p")!);
          const box = range.getBoundingClientRect();
          target.dispatchEvent(
            new DragEvent("drop", {
              dataTransfer: data,
              bubbles: true,
              cancelable: true,
              clientX: box.right + 2,
              clientY: box.top + box.height / 2,
            }),
          );
        }
      },
      [kind, files, text] as const,
    );
  }
  const sources = (page: Page) =>
    page
      .locator(".note-rich img")
      .evaluateAll((imgs) => imgs.map((img) => [img.classList.contains("missing"), (img as HTMLImageElement).alt]));

  it("three dropped files are added in order; the second failing shows the banner", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    let added = 0;
    suite.native.commands.note_image_add = (args, label) => {
      added += 1;
      if (added === 2) return rejects({ code: "invalid", message: "not a picture" })(args, label);
      return String(added).repeat(64);
    };
    await transfer(page, "drop", ["one.png", "two.png", "three.png"]);
    await until(() => suite.native.callsOf("note_image_add").length === 3, "three pictures were sent");
    await page.waitForSelector(".note-dialog .banner.error");
    expect(await page.locator(".note-dialog .banner.error").textContent()).toBe(
      "Could not add that picture. Use a PNG, JPEG, GIF or WebP file under 20 MB.",
    );
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")[0].body).toBe(`text\n\n![](cvimg:${"1".repeat(64)})\n\n![](cvimg:${"3".repeat(64)})`);
  });

  it("a picture the full disk had no room for says the disk is full", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    suite.native.commands.note_image_add = rejects({
      code: "internal",
      message: "the disk is full: the picture was not saved",
      reason: "disk_full",
      values: {},
    });
    await transfer(page, "drop", ["one.png"]);
    await page.waitForSelector(".note-dialog .banner.error");
    expect(await page.locator(".note-dialog .banner.error").textContent()).toBe(
      "The disk is full, so Corvantis could not save. Free some space and try again.",
    );
  });

  it.each([
    ["pasted files go to note_image_add", ["shot.png"], "", ["note_image_add"]],
    ["text with a picture goes to the kit's paste", ["shot.png"], "words", []],
    ["a paste with no data asks the native clipboard", [], "", ["note_image_paste"]],
    ["a pasted picture over a megabyte is read from the clipboard natively", ["big.png"], "", ["note_image_paste"]],
  ])("%s", async (_name, files, text, commands) => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "x" })]);
    await openNote(page, 0);
    await transfer(page, "paste", files, text);
    const asked = () => suite.native.calls.filter((c) => c.cmd.startsWith("note_image_")).map((c) => c.cmd);
    // A picture is read before it is sent, which the page's calls do not show.
    await until(() => asked().length >= commands.length, `${commands.length} picture commands were sent`);
    if (text)
      await until(
        async () => ((await page.locator(".note-rich").textContent()) ?? "").includes(text),
        "the kit pasted the text",
      );
    await caughtUp(page);
    await stillHolds(() => expect(asked()).toEqual(commands), "these picture commands alone", {
      ms: 300,
      after: "the paste was handled",
    });
    // The native clipboard held no picture: nothing was inserted.
    if (commands[0] === "note_image_paste") expect(await sources(page)).toEqual([]);
  });

  it.each([
    ["with the body focused adds the clipboard's picture natively", ".note-rich", ["note_image_paste"]],
    ["with the title focused asks for nothing", ".note-title-input", []],
  ])("the shell's paste of a picture alone %s", async (_name, focused, commands) => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "x" })]);
    await openNote(page, 0);
    suite.native.commands.note_image_paste = () => "f".repeat(64);
    await page.focus(`.note-dialog ${focused}`);
    await suite.native.emit("main", Events.windowPastePicture, null);
    const asked = () => suite.native.calls.filter((c) => c.cmd.startsWith("note_image_")).map((c) => c.cmd);
    await until(() => asked().length >= commands.length, `${commands.length} picture commands were sent`);
    if (commands.length > 0) await until(async () => (await sources(page)).length === 1, "the picture shows");
    await caughtUp(page);
    await stillHolds(() => expect(asked().filter((cmd) => cmd !== "note_image")).toEqual(commands), "these alone", {
      ms: 300,
      after: "the event was handled",
    });
  });

  it.each([
    ["a picture", `![](cvimg:${"e".repeat(64)})`],
    ["a table", "| a | b |\n| - | - |\n| 1 | 2 |"],
  ])("typing into a note that ends with %s keeps it and writes after it", async (_name, last) => {
    const page = await notesTab([noteRecord("a", { title: "T", body: `text\n\n${last}` })]);
    await openNote(page, 0);
    await page.keyboard.type("hello");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")[0].body).toBe(`text\n\n${last}\n\nhello`);
  });

  it("a second pasted picture goes after the first, and typing after both", async () => {
    const page = await notesTab([noteRecord("a", { title: "T", body: "text" })]);
    await openNote(page, 0);
    let added = 0;
    suite.native.commands.note_image_add = () => String(++added).repeat(64);
    // Each picture is read before it is sent: the count shown is what says it was added.
    for (const [shown, name] of ["one.png", "two.png"].entries()) {
      await transfer(page, "paste", [name]);
      await until(async () => (await sources(page)).length === shown + 1, `${name} shows`);
    }
    await page.keyboard.type("after");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")[0].body).toBe(
      `text\n\n![](cvimg:${"1".repeat(64)})\n\n![](cvimg:${"2".repeat(64)})\n\nafter`,
    );
  });

  it.each([
    ["at the end of a paragraph", "Shopping", "Shopping\n\n"],
    [
      "after a picture, where the caret stands in a paragraph of its own",
      `![](cvimg:${"c".repeat(64)})`,
      `![](cvimg:${"c".repeat(64)})\n\n`,
    ],
  ])("a table pasted from a web page %s keeps its cells apart, as a Markdown table", async (_name, body, before) => {
    const page = await notesTab([noteRecord("a", { title: "T", body })]);
    await openNote(page, 0);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData(
        "text/html",
        "<meta charset='utf-8'><table><thead><tr><th>Name</th><th>Qty</th></tr></thead>" +
          "<tbody><tr><td>milk</td><td>2</td></tr><tr><td>eggs | large</td><td>12</td></tr></tbody></table>",
      );
      data.setData("text/plain", "Name\tQty\nmilk\t2\neggs | large\t12");
      document
        .querySelector(".note-rich")!
        .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForSelector(".note-rich pre.note-source");
    await page.keyboard.press("Control+s");
    await until(() => suite.native.callsOf("notes_update").length === 1, "the note was saved");
    expect(argsOf("notes_update")[0].body).toBe(
      `${before}| Name | Qty |\n| --- | --- |\n| milk | 2 |\n| eggs \\| large | 12 |`,
    );
  });

  it("a missing picture is a grey box until notes://pictures brings it; other sources are never asked for", async () => {
    const id = "d".repeat(64);
    const page = await notesTab([
      noteRecord("a", { title: "T", body: `![](cvimg:${id})\n\n![w](https://example.test/p.png)\n\n![d](${PIXEL})` }),
    ]);
    await openNote(page, 0);
    await until(() => suite.native.callsOf("note_image").length > 0, "the stored picture was asked for");
    await caughtUp(page);
    const missing = [true, "Picture not available on this computer"];
    expect(await sources(page)).toEqual([missing, missing, missing]);
    // Said in words that are drawn, not only as the element's alternative text.
    const shownWords = () =>
      page
        .locator(".note-rich .note-picture-missing")
        .evaluateAll((boxes) =>
          boxes.filter((box) => box.getBoundingClientRect().height > 0).map((box) => box.textContent),
        );
    expect(await shownWords()).toEqual(Array(3).fill("Picture not available on this computer"));
    await stillHolds(() => expect(argsOf("note_image")).toEqual([{ hash: id }]), "one picture asked for", {
      ms: 200,
      after: "the missing pictures showed",
    });
    notes.pictures.set(id, PIXEL);
    await suite.native.emit("main", "notes://pictures", null);
    await page.waitForSelector(".note-rich img:not(.missing)");
    expect(await sources(page)).toEqual([[false, ""], missing, missing]);
    expect(await shownWords()).toEqual(Array(2).fill("Picture not available on this computer"));
    expect(outside).toEqual([]);
  });

  it("HTML in a body runs nothing and asks for nothing outside the app", async () => {
    const page = await notesTab([
      noteRecord("a", {
        title: "T",
        body: '<img src=x onerror="window.__ran = 1">\n\n<script>window.__ran = 2</script>\n\n[go](javascript:window.__ran=3) <u>under</u>',
      }),
    ]);
    await openNote(page, 0);
    await page.locator(".note-rich span.note-link").click();
    await caughtUp(page);
    await stillHolds(
      async () => expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran ?? null)).toBeNull(),
      "nothing ran",
      { ms: 300, after: "the link was clicked" },
    );
    expect(await page.locator(".note-rich a, .note-rich script").count()).toBe(0);
    expect(await page.locator(".note-rich u").textContent()).toBe("under");
    expect(outside).toEqual([]);
  });
});
