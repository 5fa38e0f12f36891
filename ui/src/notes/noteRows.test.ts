// @vitest-environment jsdom
// The notes list's rows as drawn into the page: what a row shows, which elements a reload keeps,
// and which note a click inside the list reaches.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Translate } from "../i18n/language";
import type { Note } from "../shell/records";
import { NoteRows, ROWS_PER_BLOCK, TASK_BUDGET_MS } from "./noteRows";

const english: Translate = (key) =>
  ({
    "common.pin": "Pin",
    "common.unpin": "Unpin",
    "common.delete": "Delete",
    "notes.untitled": "Untitled",
    "notes.conflict": "Conflict",
    "notes.conflictHint": "Edited on two devices at once",
  })[key] ?? key;
const shouting: Translate = (key) => english(key).toUpperCase();

const MINUTE = 60_000;
const note = (id: string, fields: Partial<Note> = {}): Note => ({
  id,
  title: "",
  body: "",
  pinned: false,
  createdAt: 0,
  updatedAt: Date.now() - 5 * MINUTE,
  conflictOf: null,
  version: `v-${id}`,
  ...fields,
});
const titled = (ids: readonly string[]) => ids.map((id) => note(id, { title: id }));
const names = (count: number, prefix = "n") => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

let list: HTMLElement;
let rows: NoteRows;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
  document.body.replaceChildren();
  list = document.body.appendChild(document.createElement("div"));
  rows = new NoteRows(list);
});
afterEach(() => {
  vi.useRealTimers();
});

// A load's rows drawn to the last, the later tasks of the draw included.
const draw = (notes: readonly Note[], t: Translate) => {
  rows.draw(notes, t);
  vi.runAllTimers();
};

const items = () => [...list.querySelectorAll<HTMLLIElement>("li.note")];
const shown = () =>
  items().map((item) => [
    item.querySelector(".note-heading")?.textContent,
    item.querySelector(".note-preview")?.textContent ?? null,
    item.querySelector(".note-meta")?.textContent,
  ]);

describe("NoteRows", () => {
  it("rows show headline, preview, pin, conflict badge and time, as texts", () => {
    draw(
      [
        note("a", { title: "Groceries", body: "- [ ] milk", pinned: true }),
        note("b", { body: "# Plan\n\n**bold** idea" }),
        note("c", { body: "<img src=x onerror=alert(1)>", conflictOf: "b" }),
        note("d"),
      ],
      english,
    );
    expect(shown()).toEqual([
      ["Groceries", "\u2610 milk", "5 minutes ago"],
      ["Plan", "bold idea", "5 minutes ago"],
      ["<img src=x onerror=alert(1)>", null, "Conflict 5 minutes ago"],
      ["Untitled", null, "5 minutes ago"],
    ]);
    expect(list.querySelectorAll("img")).toHaveLength(0);
    const [pinned, plain] = items();
    expect([
      pinned.className,
      pinned.querySelector(".pin")!.className,
      pinned.querySelector<HTMLElement>(".pin")!.title,
    ]).toEqual(["note pinned", "icon pin on glyph ic-starFill", "Unpin"]);
    expect([plain.className, plain.querySelector<HTMLElement>(".pin")!.title]).toEqual(["note", "Pin"]);
    expect(list.querySelector<HTMLElement>(".badge")!.title).toBe("Edited on two devices at once");
  });

  it("the first block shows in the answer's task, the rest later; the blocks below keep the rows they had", () => {
    draw(titled(names(200, "old")), english);
    rows.draw(titled(names(200, "new")), english);
    const headings = () => items().map((item) => item.querySelector(".note-heading")?.textContent);
    expect(headings().slice(0, ROWS_PER_BLOCK)).toEqual(names(ROWS_PER_BLOCK, "new"));
    expect(headings().slice(ROWS_PER_BLOCK)).toEqual(names(200, "old").slice(ROWS_PER_BLOCK));
    vi.runAllTimers();
    expect(headings()).toEqual(names(200, "new"));
    expect(list.children).toHaveLength(200 / ROWS_PER_BLOCK);
  });

  it.each([
    ["blocks drawn quickly fill its time", 1, 4],
    ["blocks that take half of it go two a task", TASK_BUDGET_MS / 2, 2],
    ["a block that takes longer than all of it goes alone", TASK_BUDGET_MS + 1, 1],
  ])(
    "the answer's task draws the first block, each task after a frame more until its time is up: %s",
    (_name, msPerBlock, blocksPerTask) => {
      let clock = 0;
      const timed = new NoteRows(list, () => (clock += msPerBlock));
      timed.draw(titled(names(500)), english);
      vi.advanceTimersByTime(0);
      expect(items()).toHaveLength(ROWS_PER_BLOCK);
      vi.advanceTimersByTime(20);
      expect(items()).toHaveLength((1 + blocksPerTask) * ROWS_PER_BLOCK);
      vi.advanceTimersByTime(16);
      expect(items()).toHaveLength((1 + 2 * blocksPerTask) * ROWS_PER_BLOCK);
      vi.runAllTimers();
      expect(items()).toHaveLength(500);
    },
  );

  it("an answer that lists a note twice shows it once", () => {
    draw(titled(["a", "b", "a"]), english);
    expect(shown().map((row) => row[0])).toEqual(["a", "b"]);
  });

  it.each([
    ["a first load fills blocks in order", [], names(60)],
    ["a reversed list keeps every element", names(60), names(60).reverse()],
    ["a note on top moves one row across each block", names(60), ["top", ...names(60)]],
    ["a note gone from the middle closes the gap", names(60), names(60).filter((id) => id !== "n30")],
    ["a shorter list drops the blocks it no longer needs", names(60), ["n59", "n3", "n0"]],
    ["an empty answer leaves no rows", names(30), []],
  ])("%s", (_name, before, after) => {
    draw(titled(before), english);
    const elements = new Map(items().map((item) => [item.querySelector(".note-heading")!.textContent, item]));
    draw(titled(after), english);
    expect(shown().map((row) => row[0])).toEqual(after);
    for (const item of items()) {
      const id = item.querySelector(".note-heading")!.textContent!;
      if (elements.has(id)) expect(elements.get(id)).toBe(item);
    }
    const blocks = [...list.children];
    expect(blocks).toHaveLength(Math.ceil(after.length / ROWS_PER_BLOCK));
    expect(blocks.every((block) => block.matches(".note-block") && block.children.length <= ROWS_PER_BLOCK)).toBe(true);
  });

  it("a changed note, a new language and a new minute redraw the row in its place", () => {
    draw([note("a", { body: "first\n\nsecond" })], english);
    const item = items()[0];
    draw([note("a", { body: "first" })], english);
    expect(shown()).toEqual([["first", null, "5 minutes ago"]]);
    draw([note("a", { body: "first\n\nthird", pinned: true })], shouting);
    expect(shown()).toEqual([["first", "third", "5 minutes ago"]]);
    expect(item.querySelector<HTMLElement>(".pin")!.title).toBe("UNPIN");
    draw([note("a", { body: "first\n\nthird", pinned: true, updatedAt: Date.now() - 3 * MINUTE })], shouting);
    expect(shown()).toEqual([["first", "third", "3 minutes ago"]]);
    expect(items()[0]).toBe(item);
  });

  it("each row's open button is named by the row's own text, which keeps its parts apart", () => {
    const openButtons = () => [...list.querySelectorAll<HTMLElement>(".note-open")];
    const name = () => openButtons().map((open) => [open.getAttribute("aria-label"), open.textContent]);
    draw([note("a", { title: "Plan", body: "first step\nsecond step", conflictOf: "b" }), note("b")], english);
    expect(name()).toEqual([
      ["Plan first step\nsecond step Conflict 5 minutes ago", "Plan first step\nsecond step Conflict 5 minutes ago"],
      ["Untitled 5 minutes ago", "Untitled 5 minutes ago"],
    ]);
    // The preview goes and comes back with one blank on each side.
    draw([note("a", { title: "Plan" })], english);
    draw([note("a", { title: "Plan", body: "again" })], english);
    expect(name()).toEqual([["Plan again 5 minutes ago", "Plan again 5 minutes ago"]]);
    expect(items().every((item) => item.getAttribute("role") === "listitem")).toBe(true);
  });

  it("a click reaches the note and action of the row's button, and nothing else", () => {
    const [a, b] = titled(["a", "b"]);
    draw([a, b], english);
    const [first, second] = items();
    const at = (target: EventTarget | null) => rows.actionAt(target);
    expect(at(first.querySelector(".pin"))).toEqual({ note: a, action: "pin" });
    expect(at(first.querySelector(".note-heading"))).toEqual({ note: a, action: "open" });
    expect(at(second.querySelector(".delete"))).toEqual({ note: b, action: "remove" });
    expect(at(first)).toBeNull();
    expect(at(list)).toBeNull();
    expect(at(null)).toBeNull();
    draw([b], english);
    expect(at(first.querySelector(".pin"))).toBeNull();
    const elsewhere = new NoteRows(document.body.appendChild(document.createElement("div")));
    expect(elsewhere.actionAt(second.querySelector(".pin"))).toBeNull();
  });
});
