// The clipboard history as the native commands answer it, for the page tests: the records
// carry the keys of the native ClipEntry, ClipStatus and PasteInfo, every change announces
// "clipboard://changed" to every window, and the tests replace single commands to fail.
import type { ClipEntry, ClipStatus } from "../../src/clipboard/records";
import { FakeNative, Rejection } from "./harness";
import type { TestContext, TestPage } from "./test_page";

// A 1 x 1 PNG, what the program's origin answers for every thumbnail address.
const PNG_BYTES = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAcCBlCwAAAABJRU5ErkJggg==",
  "base64",
);

// A thumbnail's address as the native list names it: the entry's id and its picture's file.
export const thumbPath = (id: number) => `/clip-thumb/${id}/${id.toString(16).padStart(32, "0")}.png`;

let nextId = 1;

export function text(preview: string, fields: Partial<ClipEntry> = {}): ClipEntry {
  const chars = Array.from(preview).length;
  return entry({
    kind: "text",
    preview: Array.from(preview).slice(0, 400).join(""),
    chars,
    byteSize: chars,
    ...fields,
  });
}

export function image(fields: Partial<ClipEntry> = {}): ClipEntry {
  return entry({
    kind: "image",
    preview: "",
    byteSize: 1536,
    width: 1,
    height: 1,
    thumb: thumbPath(nextId),
    ...fields,
  });
}

export function files(paths: string[], fields: Partial<ClipEntry> = {}): ClipEntry {
  return entry({ kind: "files", preview: paths.join("\n"), byteSize: 0, ...fields });
}

function entry(fields: Partial<ClipEntry>): ClipEntry {
  const id = nextId++;
  return {
    id,
    kind: "text",
    preview: "",
    chars: 0,
    pinned: false,
    sourceApp: "/usr/bin/xclip",
    firstCopiedAt: Date.now() - 60 * 60_000,
    lastCopiedAt: Date.now() - id * 60_000,
    copyCount: 1,
    byteSize: 0,
    width: null,
    height: null,
    thumb: null,
    ...fields,
  };
}

const notFound = (id: unknown) =>
  new Rejection({ code: "not_found", message: `clipboard entry ${id} not found`, reason: "entry_gone", values: {} });

export class FakeHistory {
  entries: ClipEntry[] = [];
  status: ClipStatus = {
    backend: "x11",
    state: "running",
    detail: null,
    paused: false,
    pausedUntil: null,
    autoPaste: false,
  };

  // The native side's wall clock.
  now: () => number = () => Date.now();

  // Either engine's: its pictures are served through the context's route.
  constructor(readonly native: FakeNative<TestPage, TestContext>) {
    nextId = 1;
    // Registered before any page of the context opens: the calls go out in order.
    void native.context.route("**/clip-thumb/**", (route) =>
      route.fulfill({ body: PNG_BYTES, contentType: "image/png" }),
    );
    const c = native.commands;
    c.clip_list = (args) => this.listed(args, () => true);
    c.clip_search = (args) => {
      const query = String(args.query).toLowerCase();
      return this.listed(args, (e) => e.preview.toLowerCase().includes(query));
    };
    c.clip_status = () => this.status;
    c.clip_copy = (args) => {
      this.find(args.id).lastCopiedAt = Date.now();
      this.changed();
      return null;
    };
    c.clip_paste = (args) => {
      this.find(args.id).lastCopiedAt = Date.now();
      this.changed();
      return null;
    };
    c.clip_pin = (args) => {
      const found = this.find(args.id);
      found.pinned = Boolean(args.pinned);
      this.changed();
      return found;
    };
    c.clip_delete = (args) => {
      this.entries = this.entries.filter((e) => e.id !== args.id);
      this.changed();
      return null;
    };
    c.clip_clear = (args) => {
      const before = this.entries.length;
      this.entries = args.keepPinned ? this.entries.filter((e) => e.pinned) : [];
      this.changed();
      return before - this.entries.length;
    };
    c.clip_set_paused = (args) => {
      const minutes = typeof args.minutes === "number" ? args.minutes : null;
      this.status = {
        ...this.status,
        paused: Boolean(args.paused),
        pausedUntil: args.paused && minutes !== null ? this.now() + minutes * 60_000 : null,
      };
      this.changed();
      return null;
    };
    c.clip_set_auto_paste = (args) => {
      this.status = { ...this.status, autoPaste: Boolean(args.enabled) };
      this.changed();
      return null;
    };
    c.app_show = () => null;
  }

  // A copy made elsewhere: the newest entry, announced.
  copied(added: ClipEntry): void {
    added.lastCopiedAt = Date.now();
    this.entries.unshift(added);
    this.changed();
  }

  changed(): void {
    setTimeout(() => void this.native.emitAll("clipboard://changed", null), 0);
  }

  private find(id: unknown): ClipEntry {
    const found = this.entries.find((e) => e.id === id);
    if (!found) throw notFound(id);
    return found;
  }

  private listed(args: Record<string, unknown>, keep: (e: ClipEntry) => boolean): ClipEntry[] {
    const limit = typeof args.limit === "number" ? args.limit : 500;
    return this.entries
      .filter((e) => (args.kind === undefined || e.kind === args.kind) && keep(e))
      .sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.lastCopiedAt - a.lastCopiedAt)
      .slice(0, limit);
  }
}
