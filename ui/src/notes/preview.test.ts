import { describe, expect, it } from "vitest";
import { noteHeadline, notePreviewText } from "./preview";

const PICTURE = `![](cvimg:${"ab".repeat(32)})`;

describe("notePreviewText", () => {
  it.each([
    ["a note picture becomes one picture sign", `see ${PICTURE} here`, "see \u{1F5BC} here"],
    ["a picture that is no note picture stays", "![x](https://a.test/p.png)", "![x](https://a.test/p.png)"],
    ["fence lines go and the code lines stay", "```js\nlet a = 1;\n```\nafter", "let a = 1;\nafter"],
    ["heading markers go on every line", "# One\n  ### Three\n####### seven", "One\nThree\n####### seven"],
    ["quotation markers go", "> quoted\n>> twice", "quoted\n> twice"],
    ["a done checklist item", "- [x] done\n* [X] also", "\u2611 done\n\u2611 also"],
    ["an open checklist item", "- [ ] open", "\u2610 open"],
    ["a nested bullet keeps its blanks", "- top\n    + nested", "\u2022 top\n    \u2022 nested"],
    ["bold, strike and code markers go", "**bold** __b__ ~~s~~ `c`", "bold b s c"],
    ["single markers around a run go", "an *italic* and _under_ word", "an italic and under word"],
    ["an escaped asterisk stays plain", "2 \\* 3 = 6", "2 * 3 = 6"],
    ["escaped punctuation is undone", "\\# \\[a\\] \\!", "# [a] !"],
    [
      "underline, links, numbers, rules and references stay",
      "++u++ [a](b) 1. one\n---\n&lt; &nbsp;",
      "++u++ [a](b) 1. one\n---\n&lt; &nbsp;",
    ],
  ])("%s", (_name, body, preview) => {
    expect(notePreviewText(body)).toBe(preview);
  });
});

describe("noteHeadline", () => {
  it.each([
    ["a title with an empty body has no preview", { title: "Groceries", body: "" }, "Groceries", ""],
    ["a title is kept as stored", { title: "  Padded ", body: "line" }, "  Padded ", "line"],
    [
      "without a title the first line leads",
      { title: " ", body: "\n\nfirst\n  \nsecond\nthird" },
      "first",
      "second\nthird",
    ],
    ["a lone picture is the headline", { title: "", body: PICTURE }, "\u{1F5BC}", ""],
    [
      "a leading code block shows its first code line",
      { title: "", body: "```\ncode line\n```\ntext" },
      "code line",
      "text",
    ],
    ["an empty note has an empty headline", { title: "", body: "   \n" }, "", ""],
  ])("%s", (_name, note, headline, preview) => {
    expect(noteHeadline(note)).toEqual({ headline, preview });
  });
});

describe("noteHeadline with a preview of a few lines", () => {
  const full = (note: { title: string; body: string }, lines: number) => {
    const whole = noteHeadline(note);
    return { headline: whole.headline, preview: whole.preview.split("\n").slice(0, lines).join("\n") };
  };
  const text = (n: number) => Array.from({ length: n }, (_, i) => `line ${i} with *words*`);
  // A marker that reaches over blank lines into the next text line, put at every place near where
  // a long body is cut.
  const markedAt = (marker: string) =>
    Array.from({ length: 14 }, (_, at) => {
      const lines = text(20);
      lines.splice(at, 0, marker, "", " ");
      return lines.join("\n");
    });
  it.each([
    ["a short body", ["one\n\ntwo"]],
    ["a body of blank lines", ["\n \n\t\n"]],
    ["a long body", [text(40).join("\n\n")]],
    [
      "a long body of fences and headings",
      [Array.from({ length: 30 }, (_, i) => (i % 2 ? "```" : `## h${i}`)).join("\n")],
    ],
    ...["-", "#", ">", "- [ ]", "```"].map(
      (marker) => [`"${marker}" on a line of its own`, markedAt(marker)] as [string, string[]],
    ),
  ])("%s: the lines are those of the whole body", (_name, bodies) => {
    for (const body of bodies)
      for (const title of ["T", ""])
        for (const lines of [0, 1, 3])
          expect(noteHeadline({ title, body }, lines), body).toEqual(full({ title, body }, lines));
  });
});
