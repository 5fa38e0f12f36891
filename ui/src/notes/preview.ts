// The plain-text face of a note body in the list: a few replacements that drop the Markdown
// markers people see as noise, and nothing more. Everything the replacements leave (links,
// "++" underline, ordered numbers, character references) shows as written.

export interface NoteLike {
  readonly title: string;
  readonly body: string;
}

const REPLACEMENTS: readonly (readonly [RegExp, string])[] = [
  [/!\[[^\]]*\]\(cvimg:[0-9a-f]{64}\)/g, "\u{1F5BC}"],
  [/^```[^\n]*\n?/gm, ""],
  [/^\s{0,3}#{1,6}\s+/gm, ""],
  [/^\s*>\s?/gm, ""],
  [/^(\s*)[-*+]\s+\[[xX]\]\s+/gm, "$1\u2611 "],
  [/^(\s*)[-*+]\s+\[ \]\s+/gm, "$1\u2610 "],
  [/^(\s*)[-*+]\s+/gm, "$1\u2022 "],
  [/(\*\*|__|~~|`)/g, ""],
  [/(^|[^\\])[*_](?=\S)([^*_\n]+?)[*_](?!\w)/g, "$1$2"],
  [/\\([\\`*_{}[\]()#+\-.!~>|])/g, "$1"],
];

export function notePreviewText(body: string): string {
  let text = body;
  for (const [pattern, replacement] of REPLACEMENTS) text = text.replace(pattern, replacement);
  return text;
}

// The row's first line and the lines under it: the title when there is one, else the body's
// first non-blank line.
export function noteHeadline(note: NoteLike): { headline: string; preview: string } {
  const lines = notePreviewText(note.body)
    .split("\n")
    .filter((line) => line.trim() !== "");
  if (note.title.trim() !== "") return { headline: note.title, preview: lines.join("\n") };
  return { headline: lines[0] ?? "", preview: lines.slice(1).join("\n") };
}
