// The rows of the notes list, drawn into the page by hand rather than through React. Every
// load may mount hundreds of rows at once, and cloning one prepared row and setting its texts
// costs a fraction of building each of its elements one after another.
//
// The rows come in blocks, each a list of its own that the browser lays out and paints only
// while it is in sight: a long list costs the style and layout of its blocks and of the rows
// shown, not of every row.
import { dateTime, relativeTime } from "../format/time";
import type { Translate } from "../i18n/language";
import type { Note } from "../shell/records";
import { noteHeadline } from "./preview";

export const ROWS_PER_BLOCK = 25;

// A row and the gap under it, for the height of a block not yet drawn.
const ROW_HEIGHT_PX = 94;

// The row shows two lines of the preview; a third, when there is one, makes the cut show its
// ellipsis. The lines after it are never seen and would only be laid out.
const ROW_PREVIEW_LINES = 3;

export type RowAction = "pin" | "open" | "remove";

interface Row {
  readonly item: HTMLLIElement;
  readonly pin: HTMLButtonElement;
  readonly open: HTMLButtonElement;
  readonly heading: HTMLElement;
  readonly preview: HTMLElement;
  readonly meta: HTMLElement;
  readonly remove: HTMLButtonElement;
  // What the row shows now.
  note: Note | null;
  t: Translate | null;
  time: string;
}

let template: HTMLLIElement | null = null;

// The buttons need no type: the list is in no form.
function rowTemplate(): HTMLLIElement {
  if (template) return template;
  const button = (action: RowAction, className: string, ...children: (HTMLElement | string)[]) => {
    const element = document.createElement("button");
    element.className = className;
    element.dataset.action = action;
    element.append(...children);
    return element;
  };
  // A note's texts take their direction from their own words: an English note in an Arabic page
  // reads left to right, its bullets and punctuation where the writer put them.
  const span = (className: string, dir?: string) => {
    const element = document.createElement("span");
    element.className = className;
    if (dir) element.dir = dir;
    return element;
  };
  template = document.createElement("li");
  template.className = "note";
  // An item of the list the blocks make together (each block is only a box, see place()).
  template.setAttribute("role", "listitem");
  template.append(
    button("pin", "icon pin glyph"),
    // Blanks between the parts, drawn as blocks, keep their words apart in the row's text.
    button(
      "open",
      "note-main note-open",
      span("note-heading", "auto"),
      " ",
      span("note-preview", "auto"),
      " ",
      span("note-meta"),
    ),
    button("remove", "icon delete glyph ic-trash"),
  );
  return template;
}

function newRow(): Row {
  const item = rowTemplate().cloneNode(true) as HTMLLIElement;
  const pin = item.firstElementChild as HTMLButtonElement;
  const main = pin.nextElementSibling as HTMLButtonElement;
  const remove = main.nextElementSibling as HTMLButtonElement;
  const heading = main.firstElementChild as HTMLElement;
  const preview = heading.nextElementSibling as HTMLElement;
  const meta = preview.nextElementSibling as HTMLElement;
  return { item, pin, open: main, heading, preview, meta, remove, note: null, t: null, time: "" };
}

const sameNote = (a: Note, b: Note) =>
  a.title === b.title &&
  a.body === b.body &&
  a.pinned === b.pinned &&
  a.updatedAt === b.updatedAt &&
  a.conflictOf === b.conflictOf;

function conflictBadge(t: Translate): HTMLElement {
  const badge = document.createElement("span");
  badge.className = "badge warn";
  badge.title = t("notes.conflictHint");
  const icon = document.createElement("span");
  icon.className = "ic ic-warning";
  icon.style.width = icon.style.height = "12px";
  icon.setAttribute("aria-hidden", "true");
  badge.append(icon, t("notes.conflict"));
  return badge;
}

// Everything a row shows comes from the note as text or a class; nothing of it is read as markup.
function fill(row: Row, note: Note, t: Translate, time: string): void {
  if (row.note !== null && row.t === t && row.time === time && sameNote(row.note, note)) {
    row.note = note;
    return;
  }
  const { headline, preview } = noteHeadline(note, ROW_PREVIEW_LINES);
  row.item.className = note.pinned ? "note pinned" : "note";
  row.pin.className = note.pinned ? "icon pin on glyph ic-starFill" : "icon pin glyph ic-star";
  row.pin.title = note.pinned ? t("common.unpin") : t("common.pin");
  row.heading.textContent = headline || t("notes.untitled");
  if (preview === "") {
    // With the blank after it, so the parts left keep one blank between them.
    if (row.preview.parentNode) {
      row.preview.nextSibling?.remove();
      row.preview.remove();
    }
  } else {
    row.preview.textContent = preview;
    if (!row.preview.parentNode) row.meta.before(row.preview, " ");
  }
  row.meta.title = dateTime(note.updatedAt);
  // The blank is not drawn (the meta line lays out its parts with a gap) but parts the words.
  if (note.conflictOf != null) row.meta.replaceChildren(conflictBadge(t), " ", time);
  else row.meta.textContent = time;
  row.remove.title = t("common.delete");
  // Rows of a block out of sight are not laid out, and WebKit then names them by nothing: the
  // name is the row's own text, set from what was just written into it.
  const parts = [row.heading.textContent, preview, row.meta.textContent].filter((part) => part !== "");
  row.open.setAttribute("aria-label", parts.join(" "));
  row.note = note;
  row.t = t;
  row.time = time;
}

// Rows drawn in the task of the answer, more than a window shows; the rest follow after the
// frames that show those, each task after a frame drawing blocks for a few milliseconds, so the
// rows in sight are drawn first and neither their frame nor the next waits for the hundreds
// below them (four blocks a task took 8 to 10 ms on a loaded machine, and the frame after the
// rows' came a refresh late).
const FIRST_ROWS = ROWS_PER_BLOCK;
export const TASK_BUDGET_MS = 4;

// Runs `then` in a task after the next frame is drawn; answers how to cancel it.
function afterNextFrame(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(then);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// The list's rows in one element: each load redraws what changed and keeps the elements of the
// notes still listed, so that the focus stays on a row whose note did not move.
export class NoteRows {
  private rows = new Map<string, Row>();
  private readonly byItem = new WeakMap<Element, Row>();
  private cancelLater: () => void = () => {};

  // `now` is the clock that a task's drawing is timed by.
  constructor(
    private readonly list: HTMLElement,
    private readonly now: () => number = () => performance.now(),
  ) {}

  draw(notes: readonly Note[], t: Translate): void {
    this.cancelLater();
    // An answer that lists a note twice shows it once.
    const seen = new Set<string>();
    const wanted = notes.filter((note) => !seen.has(note.id) && seen.add(note.id));
    const before = this.rows;
    const next = new Map<string, Row>();
    const items: HTMLLIElement[] = [];
    const drawUpTo = (end: number) => {
      const from = items.length;
      for (let i = from; i < end; i++) {
        const note = wanted[i];
        let row = before.get(note.id);
        if (!row) {
          row = newRow();
          this.byItem.set(row.item, row);
        }
        fill(row, note, t, relativeTime(note.updatedAt));
        next.set(note.id, row);
        items.push(row.item);
      }
      this.place(items, from, wanted.length);
    };
    const drawLater = () => {
      const start = this.now();
      do drawUpTo(Math.min(items.length + ROWS_PER_BLOCK, wanted.length));
      while (items.length < wanted.length && this.now() - start < TASK_BUDGET_MS);
      if (items.length < wanted.length) this.cancelLater = afterNextFrame(drawLater);
    };
    drawUpTo(Math.min(FIRST_ROWS, wanted.length));
    this.rows = next;
    if (items.length < wanted.length) this.cancelLater = afterNextFrame(drawLater);
  }

  // The button that opens the note drawn at this place of the list, if it is drawn yet.
  openButtonAt(index: number): HTMLButtonElement | null {
    let i = 0;
    for (const row of this.rows.values()) {
      if (i++ === index) return row.open;
    }
    return null;
  }

  // The note and the action of a click inside the list, when it hit one of a row's buttons.
  actionAt(target: EventTarget | null): { note: Note; action: RowAction } | null {
    const button = target instanceof Element ? target.closest<HTMLButtonElement>("button[data-action]") : null;
    const item = button?.closest("li");
    // Only this list's rows are known here, and a row still listed is in the list.
    const row = item ? this.byItem.get(item) : undefined;
    if (!button || !row?.note || this.rows.get(row.note.id) !== row) return null;
    return { note: row.note, action: button.dataset.action as RowAction };
  }

  // Puts the items drawn so far in order into blocks of ROWS_PER_BLOCK, moving only those out of
  // place; the blocks before the one of `from`, the first item just drawn, hold theirs already.
  // Until all `total` are drawn, the blocks after them keep what they showed, so the list keeps
  // its height and its scroll position.
  private place(items: readonly HTMLLIElement[], from: number, total: number): void {
    const blocks = Math.ceil(total / ROWS_PER_BLOCK);
    const complete = items.length === total;
    while (complete && this.list.children.length > blocks) this.list.lastElementChild!.remove();
    while (this.list.children.length < blocks) {
      // The blocks are only boxes: to a screen reader the rows are items of the one list around them.
      const block = document.createElement("div");
      block.className = "note-block";
      this.list.append(block);
    }
    for (let b = Math.floor(from / ROWS_PER_BLOCK); b < Math.ceil(items.length / ROWS_PER_BLOCK); b++) {
      const block = this.list.children[b] as HTMLElement;
      const inBlock = items.slice(b * ROWS_PER_BLOCK, (b + 1) * ROWS_PER_BLOCK);
      inBlock.forEach((item, i) => {
        const here = block.children[i] ?? null;
        if (here !== item) block.insertBefore(item, here);
      });
      const full = complete || inBlock.length === ROWS_PER_BLOCK;
      while (full && block.children.length > inBlock.length) block.lastElementChild!.remove();
      block.style.containIntrinsicSize = `auto ${Math.max(inBlock.length, block.children.length) * ROW_HEIGHT_PX}px`;
    }
  }
}
