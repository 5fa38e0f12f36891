// The native records the settings tab reads, as the pages see them.
import type { AppInfo, SyncSetup } from "../../generated/contract";
import type { SyncStatus } from "../shell/records";

export type {
  AppInfo,
  HotkeyCheck,
  HotkeyCommand,
  HotkeyRefusal,
  HotkeyStrategy,
  ShortcutSettings,
  SyncReport,
  SyncSetup,
} from "../../generated/contract";

export function isAppInfo(value: unknown): value is AppInfo {
  if (typeof value !== "object" || value === null) return false;
  const info = value as AppInfo;
  return typeof info.version === "string" && typeof info.os === "string";
}

const KEYRING_TROUBLES = new Set(["waiting", "locked", "cancelled", "unavailable"]);

// What the keyring does to sync, when it holds it up; its own words, not the native detail.
// `keyring` is "waiting", "locked", "cancelled" or "unavailable" with the state "keyring".
export function keyringTrouble(status: SyncStatus): string | undefined {
  return status.state === "keyring" && typeof status.keyring === "string" && KEYRING_TROUBLES.has(status.keyring)
    ? status.keyring
    : undefined;
}

export function isSyncSetup(value: unknown): value is SyncSetup {
  if (typeof value !== "object" || value === null) return false;
  const setup = value as SyncSetup;
  return typeof setup.syncCode === "string" && typeof setup.recoveryKey === "string";
}
