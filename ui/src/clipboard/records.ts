// The clipboard records as the commands answer them (the native side's ClipEntry, ClipStatus
// and PasteInfo).

export type ClipKind = "text" | "image" | "files";

export interface ClipEntry {
  id: number;
  kind: ClipKind | string;
  // Texts: their first 400 characters; file lists: every full path, one per line.
  preview: string;
  chars: number;
  pinned: boolean;
  sourceApp?: string | null;
  firstCopiedAt: number;
  lastCopiedAt: number;
  copyCount: number;
  byteSize: number;
  width: number | null;
  height: number | null;
  thumb: string | null;
}

export type WatcherState = "starting" | "running" | "retrying" | "unavailable";

export interface ClipStatus {
  backend: string;
  state: WatcherState | string;
  detail: string | null;
  paused: boolean;
  pausedUntil: number | null;
  autoPaste: boolean;
}

export type PasteMethod = "auto" | "uinput" | "portal";

export interface PasteInfo {
  method: PasteMethod;
  effective: PasteMethod;
  uinputAvailable: boolean;
  ruleInstalled: boolean;
  canEnable: boolean;
  setupCommand: string | null;
  native: boolean;
  needsPermission: boolean;
}

// Whether two answers of an entry read the same, field by field (each answer is a fresh object).
export function sameEntry(a: ClipEntry, b: ClipEntry): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.kind === b.kind &&
      a.preview === b.preview &&
      a.chars === b.chars &&
      a.pinned === b.pinned &&
      a.sourceApp === b.sourceApp &&
      a.firstCopiedAt === b.firstCopiedAt &&
      a.lastCopiedAt === b.lastCopiedAt &&
      a.copyCount === b.copyCount &&
      a.byteSize === b.byteSize &&
      a.width === b.width &&
      a.height === b.height &&
      a.thumb === b.thumb)
  );
}

// A watcher in one of these states needs no banner.
export function watcherIsFine(status: ClipStatus): boolean {
  return status.state === "running" || status.state === "starting";
}
