// The native notes commands as the pages see them, over an in-memory list of note records
// shaped as the native side answers them (id, title, body, pinned, createdAt, updatedAt,
// conflictOf, version), and the picture commands over a table of data URLs. Every write gives
// the note a new version, as the native store does.
import type { Note } from "../../src/shell/records";
import { rejects, type FakeNative } from "./harness";
import type { TestPage } from "./test_page";

// Times are taken when a record is made: a test file runs for minutes, and a note made two
// minutes ago at its start would read "3 minutes ago" by its end.
export const now = () => Date.now();

// Its version, unless given, is "v{updatedAt}-{id}".
export function noteRecord(id: string, fields: Partial<Note> = {}): Note {
  const at = now();
  const updatedAt = fields.updatedAt ?? at - 120_000;
  return {
    id,
    title: "",
    body: "",
    pinned: false,
    createdAt: at - 3_600_000,
    updatedAt,
    conflictOf: null,
    version: `v${updatedAt}-${id}`,
    ...fields,
  };
}

let versions = 0;
// A version text no earlier one has, as the native clock gives.
export function nextVersion(id: string): string {
  versions += 1;
  return `v${now()}-${id}-${versions}`;
}

// A one-pixel PNG as the native side answers a stored picture.
export const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

export class FakeNotes {
  readonly live: Note[] = [];
  readonly deleted: Note[] = [];
  readonly pictures = new Map<string, string>();
  private next = 1;

  constructor(
    // Either engine's: the fake answers commands and opens no page.
    readonly native: FakeNative<TestPage, unknown>,
    notes: readonly Note[] = [],
  ) {
    this.live.push(...notes);
    const c = native.commands;
    c.notes_list = () => this.sorted();
    c.notes_search = (args) => {
      const words = String(args.query).toLowerCase().split(/\s+/);
      return this.sorted().filter((n) => words.every((w) => `${n.title} ${n.body}`.toLowerCase().includes(w)));
    };
    c.notes_create = (args) => {
      const note = noteRecord(`n${this.next++}`, {
        title: typeof args.title === "string" ? args.title : "",
        body: String(args.body),
        createdAt: now(),
        updatedAt: now(),
      });
      this.live.push(note);
      return note;
    };
    c.notes_get = (args) => this.live.find((n) => n.id === args.id) ?? null;
    c.notes_update = (args) => {
      const note = this.find(String(args.id));
      if (typeof args.title === "string") note.title = args.title;
      if (typeof args.body === "string") note.body = args.body;
      if (typeof args.pinned === "boolean") note.pinned = args.pinned;
      note.version = nextVersion(note.id);
      return note;
    };
    c.notes_delete = (args) => {
      const note = this.find(String(args.id));
      this.live.splice(this.live.indexOf(note), 1);
      this.deleted.push(note);
      return null;
    };
    c.notes_restore = (args) => {
      const note = this.deleted.find((n) => n.id === args.id);
      if (!note) return rejects({ code: "notFound", message: "note not found" })(args, "");
      this.deleted.splice(this.deleted.indexOf(note), 1);
      this.live.push(note);
      return note;
    };
    c.note_image = (args) => this.pictures.get(String(args.hash)) ?? null;
    c.note_image_add = (args) =>
      `${String(this.next++).padStart(2, "0")}${String(args.data).length.toString(16)}`.padEnd(64, "a");
    c.note_image_paste = () => null;
    c.app_show = () => null;
  }

  // Another device's version of a note, as a sync run stores it.
  arrive(id: string, fields: Partial<Note>): void {
    const note = this.find(id);
    Object.assign(note, fields, { version: nextVersion(id) });
  }

  find(id: string): Note {
    const note = this.live.find((n) => n.id === id);
    if (!note) throw new Error(`no note ${id}`);
    return note;
  }

  private sorted(): Note[] {
    return [...this.live].sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.updatedAt - a.updatedAt);
  }
}
