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

const nonBlankLines = (text: string) => text.split("\n").filter((line) => line.trim() !== "");

// The body up to the end of its `count`th line that is not blank; the whole body when it has no
// more than that.
function leadingLines(body: string, count: number): string {
  let seen = 0;
  for (let start = 0; start < body.length; ) {
    const end = body.indexOf("\n", start);
    if (end < 0) return body;
    if (/\S/.test(body.slice(start, end)) && ++seen === count) return body.slice(0, end);
    start = end + 1;
  }
  return body;
}

// The row's first line and the lines under it: the title when there is one, else the body's
// first non-blank line. With `previewLines`, the preview stops after that many lines, and a long
// body is read only as far as they need.
export function noteHeadline(note: NoteLike, previewLines = Infinity): { headline: string; preview: string } {
  const titled = note.title.trim() !== "";
  const needed = previewLines + (titled ? 0 : 1);
  let lines: string[];
  if (Number.isFinite(needed)) {
    // A marker reaches over blank space into the next text line at most, so the lines made from
    // the body's start are those of the whole body, all but perhaps the last: one more than
    // needed makes them safe.
    const lead = leadingLines(note.body, 2 * needed + 2);
    lines = nonBlankLines(notePreviewText(lead));
    if (lines.length <= needed && lead.length < note.body.length) lines = nonBlankLines(notePreviewText(note.body));
  } else {
    lines = nonBlankLines(notePreviewText(note.body));
  }
  const skip = titled ? 0 : 1;
  const preview = lines.slice(skip, skip + previewLines).join("\n");
  return { headline: titled ? note.title : (lines[0] ?? ""), preview };
}
