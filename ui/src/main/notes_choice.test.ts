import { describe, expect, it } from "vitest";
import { chooseReleaseNotes } from "./notes_choice";

const ALL = { notes: "English", notesVi: "Tiếng Việt", notesI18n: { fr: "Français", pt: "" } };

describe("release notes by language", () => {
  it.each([
    ["Vietnamese takes its own notes", ALL, "vi", "Tiếng Việt"],
    ["Vietnamese without its own takes the English", { notes: "English", notesVi: "" }, "vi", "English"],
    ["Vietnamese never takes another language's", { notesI18n: { vi: "x" } }, "vi", undefined],
    ["a language with its own takes them", ALL, "fr", "Français"],
    ["an empty translation counts as missing", ALL, "pt", "English"],
    ["a language without its own takes the English", ALL, "ja", "English"],
    ["without English the Vietnamese is left", { notesVi: "Tiếng Việt", notesI18n: null }, "ja", "Tiếng Việt"],
    ["English reads the English notes", ALL, "en", "English"],
    ["no notes at all is none", { notes: null, notesVi: null }, "en", undefined],
  ])("%s", (_name, status, lang, notes) => {
    expect(chooseReleaseNotes(status, lang)).toBe(notes);
  });
});
