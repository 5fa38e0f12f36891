// The version whose what's-new note was last closed, in the page's local storage. Storage may
// be unavailable: a failed read counts as nothing stored and a failed write is ignored.
const KEY = "cv.whatsNewSeen";

export function readSeen(): string | null {
  try {
    return window.localStorage.getItem(KEY);
  } catch {
    return null;
  }
}

export function writeSeen(version: string): void {
  try {
    window.localStorage.setItem(KEY, version);
  } catch {
    // nothing to remember it in
  }
}
