// The open editor's unsaved work, kept in the page's storage while it lasts, so that quitting
// the program with the editor open does not lose it: the next start opens the editor on it
// again. Storage may be unavailable: a failed read counts as no draft, a failed write is
// ignored.
import type { Note } from "../shell/records";

export interface NoteDraft {
  // The note as it was opened (or as it was created from this dialog), or null for a new one.
  note: Note | null;
  title: string;
  body: string;
  pinned: boolean;
  touched: boolean;
}

const KEY = "cv.noteDraft";

function isDraft(value: unknown): value is NoteDraft {
  if (typeof value !== "object" || value === null) return false;
  const draft = value as Record<string, unknown>;
  return (
    (draft.note === null || (typeof draft.note === "object" && typeof (draft.note as Note).id === "string")) &&
    typeof draft.title === "string" &&
    typeof draft.body === "string" &&
    typeof draft.pinned === "boolean" &&
    typeof draft.touched === "boolean"
  );
}

export function readDraft(): NoteDraft | null {
  try {
    const text = window.localStorage.getItem(KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return isDraft(value) ? value : null;
  } catch {
    return null;
  }
}

export function writeDraft(draft: NoteDraft): void {
  try {
    window.localStorage.setItem(KEY, JSON.stringify(draft));
  } catch {
    // nothing to keep it in
  }
}

export function clearDraft(): void {
  try {
    window.localStorage.removeItem(KEY);
  } catch {
    // nothing was kept
  }
}
