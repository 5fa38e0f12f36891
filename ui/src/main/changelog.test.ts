import { describe, expect, it } from "vitest";
import { changelogSection, sectionFor } from "./changelog";

const LOG = [
  "# Changelog",
  "",
  "Intro that is never shown.",
  "",
  "## 0.9.0 — 2026-10-20",
  "",
  "### New",
  "- Twelve languages",
  "",
  "## v0.8.1 — 2026-10-14",
  "### Fixed",
  "- A fix",
  "## 0.8.10 — 2026-10-15",
  "- Not 0.8.1",
  "## 0.7.0 — 2026-10-12",
  "",
  "## 0.6.0",
  "- Undated",
].join("\n");

describe("changelog sections", () => {
  it.each([
    ["a section runs to the next release, trimmed", "0.9.0", "### New\n- Twelve languages"],
    ["a version may be written with a v", "0.8.1", "### Fixed\n- A fix"],
    ["a longer version with the same start is another release", "0.8.10", "- Not 0.8.1"],
    ["the last section runs to the end of the text", "0.6.0", "- Undated"],
    ["an empty section counts as none", "0.7.0", undefined],
    ["a release not in the text has none", "0.5.0", undefined],
    ["dots are taken literally", "0x9x0", undefined],
  ])("%s", (_name, version, section) => {
    expect(changelogSection(LOG, version)).toBe(section);
  });

  it("reads carriage-return line ends", () => {
    expect(changelogSection("## 1.0.0 — 2026-01-01\r\n- A\r\n## 0.9.0\r\n", "1.0.0")).toBe("- A");
  });

  it("falls back to the English changelog when the language has no such release", () => {
    const portuguese = "## 0.9.0 — 2026-10-20\n- Doze idiomas";
    expect(sectionFor("0.9.0", portuguese, LOG)).toBe("- Doze idiomas");
    expect(sectionFor("0.8.1", portuguese, LOG)).toBe("### Fixed\n- A fix");
    expect(sectionFor("0.8.1", undefined, LOG)).toBe("### Fixed\n- A fix");
    expect(sectionFor("0.1.0", portuguese, LOG)).toBeUndefined();
  });
});
