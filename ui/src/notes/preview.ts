// The plain-text face of a note body in the list: a few replacements that drop the Markdown
// markers people see as noise, and nothing more. Everything the replacements leave (links,
// "++" underline, ordered numbers, character references) shows as written.

export interface NoteLike {
  readonly title: string;
  readonly body: string;
}

// Each replacement with the characters one of which its pattern must find: a text without them
// is passed over, as most lines of most notes hold no marker at all.
const REPLACEMENTS: readonly (readonly [RegExp, string, string])[] = [
  [/!\[[^\]]*\]\(cvimg:[0-9a-f]{64}\)/g, "\u{1F5BC}", "!"],
  [/^```[^\n]*\n?/gm, "", "`"],
  [/^\s{0,3}#{1,6}\s+/gm, "", "#"],
  [/^\s*>\s?/gm, "", ">"],
  [/^(\s*)[-*+]\s+\[[xX]\]\s+/gm, "$1\u2611 ", "["],
  [/^(\s*)[-*+]\s+\[ \]\s+/gm, "$1\u2610 ", "["],
  [/^(\s*)[-*+]\s+/gm, "$1\u2022 ", "-*+"],
  [/(\*\*|__|~~|`)/g, "", "*_~`"],
  [/(^|[^\\])[*_](?=\S)([^*_\n]+?)[*_](?!\w)/g, "$1$2", "*_"],
  [/\\([\\`*_{}[\]()#+\-.!~>|])/g, "$1", "\\"],
];

const holdsAny = (text: string, chars: string) => {
  for (const c of chars) if (text.includes(c)) return true;
  return false;
};

export function notePreviewText(body: string): string {
  let text = body;
  for (const [pattern, replacement, needs] of REPLACEMENTS)
    if (holdsAny(text, needs)) text = text.replace(pattern, replacement);
  return text;
}

const nonBlankLines = (text: string) => text.split("\n").filter((line) => line.trim() !== "");

// The body up to the end of its `count`th line that is not blank; the whole body when it has no
// more than that.
function leadingLines(body: string, count: number): string {
  let seen = 0;
  for (let start = 0; start < body.length;) {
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
    // needed makes them safe, and one more again spares the whole body when a line vanishes.
    const lead = leadingLines(note.body, needed + 2);
    lines = nonBlankLines(notePreviewText(lead));
    if (lines.length <= needed && lead.length < note.body.length) lines = nonBlankLines(notePreviewText(note.body));
  } else {
    lines = nonBlankLines(notePreviewText(note.body));
  }
  const skip = titled ? 0 : 1;
  const preview = lines.slice(skip, skip + previewLines).join("\n");
  return { headline: titled ? note.title : (lines[0] ?? ""), preview };
}
