// The clipboard records as the commands answer them, as the native catalogue describes them.
import type { ClipEntry, ClipStatus } from "../../generated/contract";

export type { ClipEntry, ClipStatus, PasteInfo, PasteMethod } from "../../generated/contract";

export type ClipKind = "text" | "image" | "files";

export type WatcherState = "starting" | "running" | "retrying" | "unavailable";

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
