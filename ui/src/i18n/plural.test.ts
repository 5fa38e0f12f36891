// Counts in the page's languages: the plural form each language's rules choose, the figure
// written in its way with Latin digits, and the English form where a catalogue has none.
import { describe, expect, it } from "vitest";
import { relativeTime } from "../format/time";
import { applyLanguage, languageState } from "./language";
import { lookupPlural } from "./translate";

const NBSP = "\u00a0";

describe("a count of something", () => {
  it.each([
    ["en", 1, "1 file"],
    ["en", 0, "0 files"],
    ["en", 1234, "1,234 files"],
    ["fr", 1, "1 fichier"],
    ["fr", 2, "2 fichiers"],
    ["fr", 1_000_000, `1${"\u202f"}000${"\u202f"}000 de fichiers`],
    ["ru", 1, "1 файл"],
    ["ru", 3, "3 файла"],
    ["ru", 5, "5 файлов"],
    ["ru", 21, "21 файл"],
    ["ru", 1234, `1${NBSP}234 файла`],
    ["ar", 0, "0 ملف"],
    ["ar", 2, "2 ملفان"],
    ["ar", 7, "7 ملفات"],
    ["ar", 11, "11 ملفًا"],
    ["bn", 4, "4টি ফাইল"],
    ["ja", 1, "1 個のファイル"],
  ])("in %s, %d reads as its form", async (code, n, text) => {
    await applyLanguage(code, code);
    expect(languageState().tn("clip.files", n)).toBe(text);
  });

  it("fills the other values as a plain lookup does", async () => {
    await applyLanguage("en", "en");
    expect(languageState().tn("sync.conflicts", 1)).toBe(" · 1 conflict kept as a copy");
  });
});

describe("the lookup of a plural form", () => {
  const english = { "x.one": "{n} thing", "x.other": "{n} things" };
  it.each([
    ["the chosen form", { "x.few": "few", "x.other": "other" }, "few", "few"],
    ["the other form where the chosen one is missing", { "x.other": "other" }, "few", "other"],
    ["the English form for the count without either", {}, "few", "{n} thing"],
  ] as const)("takes %s", (_name, current, category, text) => {
    expect(lookupPlural("x", category, "one", current, english)).toBe(text);
  });

  it("falls back to the key itself when no catalogue has it", () => {
    expect(lookupPlural("y", "one", "one", {}, english)).toBe("y.one");
  });
});

describe("relative times", () => {
  it.each([
    ["ar", "قبل 3 دقائق"],
    ["bn", "3 মিনিট আগে"],
  ])("keep Latin digits in %s", async (code, text) => {
    await applyLanguage(code, code);
    const now = Date.UTC(2026, 11, 16, 12, 0);
    expect(relativeTime(now - 3 * 60_000, now)).toBe(text);
  });
});
