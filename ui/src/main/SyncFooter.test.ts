import { describe, expect, it } from "vitest";
import en from "../i18n/catalogues/en";
import ru from "../i18n/catalogues/ru";
import { languageState } from "../i18n/language";
import { fill, lookup, type Values } from "../i18n/translate";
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
    [
      "a service out of reach in the catalogue's words, not the transport's",
      { state: "offline", lastError: "network error: Could not resolve host: sync.example", lastErrorKind: "network" },
      "Offline: will retry (the sync service cannot be reached)",
      "warn",
    ],
    [
      "something else answering in the service's place",
      {
        state: "offline",
        lastError: "network error: HTTP 404 from something other than the sync service",
        lastErrorKind: "notService",
      },
      "Offline: will retry (something on the network answered in place of the sync service, such as a sign-in page)",
      "warn",
    ],
    [
      "a device's changes the service did not give, without the key waited for",
      {
        state: "offline",
        lastError: 'changes from "laptop" are waiting: the service did not give v1/a1/log/d1/000002',
        lastErrorKind: "waiting",
        waitingFrom: ["laptop"],
      },
      "Offline: will retry (changes from “laptop” are waiting: the sync service has not given them yet)",
      "warn",
    ],
    [
      "refused credentials in the catalogue's words",
      { state: "error", lastError: "storage rejected the credentials: invalid token", lastErrorKind: "auth" },
      "Sync error: The sync service refused this computer's credentials.",
      "error",
    ],
    [
      "a failure status of the service by its reason's sentence",
      { state: "offline", lastError: "storage error: HTTP 400", lastErrorKind: "sync_service_failed" },
      "Offline: will retry (The sync service refused the request or gave an answer Corvantis cannot read. The details are in the log.)",
      "warn",
    ],
    [
      "a full disk by its reason's sentence",
      { state: "error", lastError: "database error: database or disk is full", lastErrorKind: "disk_full" },
      "Sync error: The disk is full, so Corvantis could not save. Free some space and try again.",
      "error",
    ],
    [
      "a kind this page does not know, as the native side says it",
      { state: "error", lastError: "quota gone", lastErrorKind: "quota_gone" },
      "Sync error: quota gone",
      "error",
    ],
    ["idle with a last sync", { state: "idle", lastSyncAt: NOW - 3 * 60_000 }, "Synced · 3 minutes ago", "ok"],
    ["idle without a last sync is ready", { state: "idle", lastSyncAt: null }, "Sync ready", "ok"],
    ["a state we do not know reads as idle", { state: "resting" }, "Sync ready", "ok"],
  ])("%s", (_name, status, text, dot) => {
    expect(footerView(status, t, NOW)).toEqual({ text, dot });
  });

  it("the devices whose changes wait are named in the footer's language", () => {
    const status = {
      state: "offline",
      lastError: 'changes from "laptop" are waiting: the service did not give k1; changes from "desk" are waiting: k2',
      lastErrorKind: "waiting",
      waitingFrom: ["laptop", "desk"],
    };
    const russian = (key: string, values?: Values) => fill(lookup(key, ru, en), values);
    expect(footerView(status, russian, NOW).text).toMatch(
      /^Нет сети: будет новая попытка \(изменения с «laptop».+«desk» ожидают: сервис синхронизации ещё не передал их\)$/,
    );
  });

  it.each([
    [
      "sync_crypto_failed",
      "bad tag",
      "Ошибка синхронизации: Corvantis не удалось зашифровать или расшифровать синхронизируемые заметки. Подробности — в журнале.",
    ],
    [
      "storage_failed",
      "database error: database disk image is malformed",
      "Ошибка синхронизации: Corvantis не удалось прочитать или сохранить свои данные. Подробности — в журнале.",
    ],
  ])("a Russian footer says the status kind %s in Russian", (kind, lastError, text) => {
    const russian = (key: string, values?: Values) => fill(lookup(key, ru, en), values);
    expect(footerView({ state: "error", lastError, lastErrorKind: kind }, russian, NOW).text).toBe(text);
  });

  it("a Russian footer shows none of the transport's English", () => {
    const status = {
      state: "offline",
      lastError: "network error: Couldn't connect to server",
      lastErrorKind: "network",
    };
    const russian = (key: string, values?: Values) => fill(lookup(key, ru, en), values);
    expect(footerView(status, russian, NOW).text).toBe(
      "Нет сети: будет новая попытка (сервис синхронизации недоступен)",
    );
  });
});
