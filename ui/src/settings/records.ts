// The native records the settings tab reads, as the pages see them.
import type { SyncStatus } from "../shell/records";

export interface AppInfo {
  version: string;
  os: string;
  wayland: boolean;
  desktop: string;
  deviceId: string;
  dataDir: string;
}

export function isAppInfo(value: unknown): value is AppInfo {
  if (typeof value !== "object" || value === null) return false;
  const info = value as AppInfo;
  return typeof info.version === "string" && typeof info.os === "string";
}

export interface SyncReport {
  pulled: number;
  pushed: number;
  conflicts: number;
}

// The sync status with what only the settings read of it.
export interface SyncStatusShown extends SyncStatus {
  lastReport?: SyncReport | null;
  notice?: string | null;
  // With the state "keyring": "waiting", "locked", "cancelled" or "unavailable".
  keyring?: string | null;
}

const KEYRING_TROUBLES = new Set(["waiting", "locked", "cancelled", "unavailable"]);

// What the keyring does to sync, when it holds it up; its own words, not the native detail.
export function keyringTrouble(status: SyncStatusShown): string | undefined {
  return status.state === "keyring" && typeof status.keyring === "string" && KEYRING_TROUBLES.has(status.keyring)
    ? status.keyring
    : undefined;
}

export interface SyncSetup {
  syncCode: string;
  recoveryKey: string;
}

export function isSyncSetup(value: unknown): value is SyncSetup {
  if (typeof value !== "object" || value === null) return false;
  const setup = value as SyncSetup;
  return typeof setup.syncCode === "string" && typeof setup.recoveryKey === "string";
}

export type HotkeyStrategy = "Plugin" | "GnomeKeybinding" | "Manual" | string;

// Why the native side refuses a combination, as a word the page says in its own language.
export type HotkeyRefusal = "unreadable" | "needs_modifier" | "in_use";

export interface HotkeyCheck {
  normalized: string;
  // The refusal in English, for a word this page does not know.
  error: string | null;
  conflicts: string[];
  inputMethodWarning: boolean;
  refusal: HotkeyRefusal | null;
  // The target word of the binding that holds the combination, for "in_use".
  usedBy: string | null;
}
