import { describe, expect, it } from "vitest";
import { applyLanguage, languageState } from "../i18n/language";
import type { HotkeyCheck } from "./records";
import { refusalText } from "./refusal";

const check = (fields: Partial<HotkeyCheck>): HotkeyCheck => ({
  normalized: "Super+Alt+V",
  error: null,
  conflicts: [],
  inputMethodWarning: false,
  refusal: null,
  usedBy: null,
  ...fields,
});

describe("a refused combination in the page's language", () => {
  it.each([
    [
      "en",
      { refusal: "in_use", usedBy: "notes", error: "Super+Alt+V is already used for notes" },
      "Super+Alt+V is already used for Notes",
    ],
    ["fr", { refusal: "in_use", usedBy: "quick-note" }, "Super+Alt+V est déjà utilisé pour Note rapide"],
    [
      "ru",
      { normalized: "Shift+A", refusal: "needs_modifier" },
      "Shift+A: добавьте Ctrl, Alt или Super, чтобы не мешать обычному вводу",
    ],
    ["en", { normalized: " ", refusal: "unreadable" }, "“ ” is not a key combination"],
    [
      "en",
      { refusal: "in_use", usedBy: "tray", error: "Super+Alt+V is already used for tray" },
      "Super+Alt+V is already used for tray",
    ],
    ["en", { refusal: null, error: "a reason of a newer program" }, "a reason of a newer program"],
    ["en", {}, null],
  ] as const)("in %s: %j", async (code, fields, text) => {
    await applyLanguage(code, code);
    expect(refusalText(check(fields as Partial<HotkeyCheck>), languageState().t)).toBe(text);
  });
});
