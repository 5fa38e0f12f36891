import { describe, expect, it } from "vitest";
import { languageState } from "../i18n/language";
import { footerView } from "./SyncFooter";

const NOW = Date.UTC(2026, 9, 20, 12, 0, 0);

describe("sync footer", () => {
  const { t } = languageState();
  it.each([
    ["sync off", { state: "disabled" }, "Sync off", "off"],
    ["locked", { state: "locked" }, "Sync locked: enter your passphrase", "warn"],
    ["syncing", { state: "syncing" }, "Syncing…", "syncing"],
    [
      "a keyring that holds sync up, without its native text",
      { state: "keyring", lastError: "could not read OS keyring: dismissed" },
      "Sync waits for the keyring",
      "warn",
    ],
    ["offline with its error", { state: "offline", lastError: "no route" }, "Offline: will retry (no route)", "warn"],
    ["offline without an error", { state: "offline", lastError: null }, "Offline: will retry ()", "warn"],
    ["an error", { state: "error", lastError: "401" }, "Sync error: 401", "error"],
    ["idle with a last sync", { state: "idle", lastSyncAt: NOW - 3 * 60_000 }, "Synced · 3 minutes ago", "ok"],
    ["idle without a last sync is ready", { state: "idle", lastSyncAt: null }, "Sync ready", "ok"],
    ["a state we do not know reads as idle", { state: "resting" }, "Sync ready", "ok"],
  ])("%s", (_name, status, text, dot) => {
    expect(footerView(status, t, NOW)).toEqual({ text, dot });
  });
});
