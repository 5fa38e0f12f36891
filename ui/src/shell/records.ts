// The records of the native side that the shared screens read, as the pages see them.

export interface LanguageInfo {
  pref: string;
  resolved: string;
}

export interface OnboardingInfo {
  done: boolean;
  offerUinput: boolean;
}

export interface HotkeyConfig {
  notes: string;
  clipboard: string;
  ports: string;
  [target: string]: string;
}

export interface HotkeysView {
  config: HotkeyConfig;
}

export type UpdateState = "idle" | "checking" | "upToDate" | "available" | "downloading" | "installing" | "error";

export interface UpdateStatus {
  state: UpdateState;
  version?: string | null;
  checkedAt?: number;
  downloaded?: number;
  total?: number | null;
  message?: string;
  // On an install error: the program's folder, which the user may not write.
  unwritableFolder?: string | null;
  notes?: string | null;
  notesVi?: string | null;
  notesI18n?: Record<string, string> | null;
}

export interface UpdateInfo {
  currentVersion: string;
  autoCheck?: boolean;
  status: UpdateStatus;
  // False for a build without an update server or signing key, which gets no updates.
  configured?: boolean;
}

export type SyncState = "disabled" | "locked" | "syncing" | "offline" | "error" | "idle";

export interface SyncStatus {
  state: SyncState | string;
  lastSyncAt?: number | null;
  lastError?: string | null;
}

export interface WindowShown {
  sentAtMs: number;
  shownAtMs: number;
  tab: string | null;
}

export interface FocusReport {
  label: string;
  documentFocused: boolean;
  inputFocused: boolean;
  sentAtMs: number;
  shownAtMs: number;
}

// A note as the notes commands answer it; times are Unix milliseconds.
export interface Note {
  id: string;
  title: string;
  body: string;
  pinned: boolean;
  createdAt: number;
  updatedAt: number;
  conflictOf?: string | null;
}
