// The records of the native side that the shared screens read, as the native catalogue
// describes them (generated/contract.ts).
export type {
  FocusReport,
  HotkeyConfig,
  HotkeysView,
  LanguageInfo,
  Note,
  OnboardingInfo,
  SyncStatus,
  UpdateInfo,
  UpdateStatus,
  WindowShown,
} from "../../generated/contract";

import type { UpdateStatus } from "../../generated/contract";

export type UpdateState = UpdateStatus["state"];

// The release an update status is about, in the states that name one.
export function updateVersion(status: UpdateStatus): string | undefined {
  return "version" in status && typeof status.version === "string" ? status.version : undefined;
}

export type SyncState = "disabled" | "locked" | "syncing" | "offline" | "error" | "idle";
