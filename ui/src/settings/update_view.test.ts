import { describe, expect, it } from "vitest";
import { applyLanguage, languageState } from "../i18n/language";
import { fill } from "../i18n/translate";
import en from "../i18n/catalogues/en";
import type { UpdateStatus } from "../shell/records";
import { checkAllowed, installOffer, shownReleaseNotes, updateStatusText } from "./update_view";

const t = (key: string, values?: Record<string, string | number>) => fill(en[key] ?? key, values);
const relative = (ms: number) => `at ${ms}`;
const status = (state: string, fields: Partial<UpdateStatus> & Record<string, unknown> = {}) =>
  ({ state, ...fields }) as UpdateStatus;

describe("the status line", () => {
  it.each([
    ["idle was never checked", status("idle"), "not checked yet"],
    ["an unknown state reads as not checked", status("resting"), "not checked yet"],
    ["checking", status("checking"), "Checking for updates…"],
    ["up to date with its time", status("upToDate", { checkedAt: 5 }), "up to date (checked at 5)"],
    ["available", status("available", { version: "1.0.0" }), "Corvantis 1.0.0 is available."],
    [
      "downloading 50 of 200 shows a quarter",
      status("downloading", { version: "1.0.0", downloaded: 50, total: 200 }),
      "Downloading Corvantis 1.0.0… 25%",
    ],
    [
      "downloading rounds halves up",
      status("downloading", { version: "1.0.0", downloaded: 1, total: 8 }),
      "Downloading Corvantis 1.0.0… 13%",
    ],
    [
      "downloading an unknown total shows no share",
      status("downloading", { version: "1.0.0", downloaded: 50, total: null }),
      "Downloading Corvantis 1.0.0…",
    ],
    [
      "downloading a total of 0 shows no share",
      status("downloading", { version: "1.0.0", downloaded: 0, total: 0 }),
      "Downloading Corvantis 1.0.0…",
    ],
    ["installing", status("installing", { version: "1.0.0" }), "Installing Corvantis 1.0.0. It restarts when done."],
    [
      "an error shows its message",
      status("error", { message: "network error: timeout", version: null }),
      "Update failed: network error: timeout",
    ],
    [
      "a folder the user may not write is named in the user's words, not the updater's",
      status("error", { message: "cannot update", version: "1.0.0", unwritableFolder: "/usr/local/bin" }),
      "Corvantis cannot update itself in /usr/local/bin: you may not write there. Install the new version the way " +
        "this one was installed, or keep Corvantis in a folder you can write to.",
    ],
  ])("%s", (_name, value, text) => {
    expect(updateStatusText(value, t, relative)).toBe(text);
  });
});

// What failed, in the user's language from the status's reason; the updater's English is the detail.
describe("the status line of a failure with its reason", () => {
  const failed = (reason: string) =>
    status("error", { message: "Could not fetch a valid release JSON from the remote", version: null, reason });
  it.each([
    [
      "en",
      failed("update_unreachable"),
      "Could not check for updates: the update server could not be reached or gave no usable answer.",
    ],
    [
      "ru",
      failed("update_unreachable"),
      "Не удалось проверить обновления: сервер обновлений недоступен или его ответ непригоден.",
    ],
    ["en", failed("update_download"), "The update could not be downloaded."],
    ["es", failed("update_download"), "No se pudo descargar la actualización."],
    [
      "en",
      failed("update_signature"),
      "The update was not installed: its signature does not match Corvantis's signing key.",
    ],
    [
      "fr",
      failed("update_signature"),
      "La mise à jour n’a pas été installée : sa signature ne correspond pas à la clé de signature de Corvantis.",
    ],
    ["en", failed("update_insecure"), "The update was not downloaded: one of its addresses is not https."],
    ["zh", failed("update_insecure"), "未下载更新：其中一个地址不是 https。"],
    ["en", failed("update_package"), "The update was not installed: the download is not a program for this computer."],
    ["id", failed("update_package"), "Pembaruan tidak dipasang: unduhan itu bukan program untuk komputer ini."],
    [
      "en",
      failed("update_install"),
      "The update could not replace the program file; the old version is still in place.",
    ],
    [
      "ja",
      failed("update_install"),
      "更新でプログラムファイルを置き換えられませんでした。古いバージョンはそのままです。",
    ],
    [
      "en",
      failed("update_restore"),
      "The update could not replace the program file, and the old one could not be put back. Install Corvantis again.",
    ],
    [
      "pt",
      failed("update_restore"),
      "A atualização não conseguiu substituir o arquivo do programa nem restaurar o antigo. Instale o Corvantis de novo.",
    ],
    [
      "en",
      failed("update_restart"),
      "The update was installed, but the new version could not be started. Start Corvantis again.",
    ],
    [
      "vi",
      failed("update_restart"),
      "Đã cài bản cập nhật nhưng không thể khởi động phiên bản mới. Hãy khởi động lại Corvantis.",
    ],
  ])("in %s: %j", async (lang, value, text) => {
    await applyLanguage(lang, lang);
    expect(updateStatusText(value, languageState().t, relative)).toBe(text);
  });

  it("a reason of a newer program keeps the frame around the message", async () => {
    await applyLanguage("en", "en");
    expect(updateStatusText(failed("update_newer"), languageState().t, relative)).toBe(
      "Update failed: Could not fetch a valid release JSON from the remote",
    );
  });
});

describe("the buttons by state", () => {
  it.each([
    ["idle", status("idle"), undefined, true],
    ["checking", status("checking"), undefined, false],
    ["up to date", status("upToDate", { checkedAt: 1 }), undefined, true],
    ["available", status("available", { version: "1.0.0" }), "1.0.0", true],
    ["downloading", status("downloading", { version: "1.0.0", downloaded: 1, total: 2 }), undefined, false],
    ["installing", status("installing", { version: "1.0.0" }), undefined, false],
    ["a failed check", status("error", { message: "x", version: null }), undefined, true],
    ["a failed install", status("error", { message: "x", version: "1.0.0" }), "1.0.0", true],
  ])("%s: install offers %s, Check Now enabled %s", (_name, value, offer, check) => {
    expect([installOffer(value), checkAllowed(value)]).toEqual([offer, check]);
  });
});

describe("the release notes shown", () => {
  const offered = { version: "1.0.0", notes: "English", notesVi: "Tiếng Việt", notesI18n: { fr: "Français", ja: "" } };
  it.each([
    ["English takes notes", status("available", offered), "en", "English"],
    ["Vietnamese takes notesVi", status("available", offered), "vi", "Tiếng Việt"],
    ["Vietnamese without notesVi takes notes", status("available", { ...offered, notesVi: null }), "vi", "English"],
    ["French takes its entry", status("available", offered), "fr", "Français"],
    ["Russian without an entry takes notes", status("available", offered), "ru", "English"],
    ["an empty entry counts as missing", status("available", offered), "ja", "English"],
    [
      "French without its entry or notes takes notesVi",
      status("available", { ...offered, notes: null, notesI18n: null }),
      "fr",
      "Tiếng Việt",
    ],
    [
      "none at all shows none",
      status("available", { version: "1.0.0", notes: "", notesVi: null, notesI18n: null }),
      "en",
      undefined,
    ],
    ["a failure shows none", status("error", { ...offered, message: "x" }), "en", undefined],
    ["downloading shows none", status("downloading", { ...offered, downloaded: 1, total: 2 }), "en", undefined],
  ])("%s", (_name, value, lang, shown) => {
    expect(shownReleaseNotes(value, lang)).toBe(shown);
  });
});
