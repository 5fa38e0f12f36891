// Sections of the changelogs: "## 0.9.0 — 2026-10-20" opens the notes of one release.

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The lines of the version's section, joined and trimmed; undefined when the text has none.
export function changelogSection(text: string | undefined, version: string): string | undefined {
  if (!text || !version) return undefined;
  const opening = new RegExp(`^## v?${escapeForPattern(version)}(\\s|$)`);
  const lines = text.split("\n");
  const start = lines.findIndex((line) => opening.test(line));
  if (start < 0) return undefined;
  const rest = lines.slice(start + 1);
  const end = rest.findIndex((line) => line.startsWith("## "));
  const section = (end < 0 ? rest : rest.slice(0, end)).join("\n").trim();
  return section === "" ? undefined : section;
}

// The section in the current language's changelog, else in the English one.
export function sectionFor(version: string, current: string | undefined, english: string): string | undefined {
  return changelogSection(current, version) ?? changelogSection(english, version);
}
