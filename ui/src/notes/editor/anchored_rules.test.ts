// The reader whose block rules are tried at the start of the text alone reads every body into
// the very tokens the lexer's own rules give.
import { MarkdownManager } from "@tiptap/markdown";
import { Marked, type Token } from "marked";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { anchoredAtStart, anchoredMarked } from "./anchored_rules";
import { noteEditorExtensions } from "./extensions";
import { DEVELOPER_NOTES } from "./fixtures/developer_notes";

const EXAMPLES = (createRequire(import.meta.url)("commonmark-spec") as { tests: { markdown: string }[] }).tests.map(
  (example) => example.markdown.replace(/→/g, "\t"),
);

describe("a pattern anchored at the start of the text", () => {
  it.each([
    ["an anchor before a single alternative", /^ {0,3}#{1,6}(?:\s|$)/, true],
    ["an anchor before each top-level alternative", /^a|^(b|c)/, true],
    ["alternatives inside a group after the anchor", /^(?:a|b)c/, true],
    ["an escaped bar and a bar in a class are no alternatives", /^a\||^[|]b/, true],
    ["a top-level alternative without the anchor", /^a|b/, false],
    ["an anchor inside a group only", /(^a)|b/, false],
    ["no anchor", /a/, false],
    ["an empty last alternative", /^a|/, false],
    ["multi-line, where the anchor matches after each line break", /^a/m, false],
    ["global, whose search goes on from the last match", /^a/g, false],
  ])("%s", (_name, pattern, anchored) => {
    expect(anchoredAtStart(pattern)).toBe(anchored);
  });
});

// Tokens as plain data (the lexer's token lists carry the link definitions as a property).
const plain = (tokens: Token[]) => JSON.parse(JSON.stringify({ tokens, links: (tokens as { links?: unknown }).links }));

describe("the anchored reader", () => {
  const own = new Marked();
  const anchored = anchoredMarked();
  const lexOwn = (text: string) => plain(new own.Lexer(own.defaults).lex(text));
  const lexAnchored = (text: string) => plain(new anchored.Lexer(anchored.defaults).lex(text));

  it("reads CommonMark's examples and developers' notes into the same tokens", () => {
    const same = (text: string) => JSON.stringify(lexAnchored(text)) === JSON.stringify(lexOwn(text));
    const differ = [...EXAMPLES, ...DEVELOPER_NOTES].filter((text) => !same(text));
    expect(differ).toEqual([]);
  });

  it("reads them into the same tokens with the editor's own block and inline readers", () => {
    const lexWith = (reader: Marked) => {
      const manager = new MarkdownManager({ marked: reader as never, extensions: noteEditorExtensions("") });
      const lexer = () => (manager as unknown as { createLexer(): { lex(src: string): Token[] } }).createLexer();
      return (text: string) => JSON.stringify(plain(lexer().lex(text)));
    };
    const [lexOwnReaders, lexAnchoredReaders] = [lexWith(new Marked()), lexWith(anchoredMarked())];
    const differ = [...EXAMPLES, ...DEVELOPER_NOTES].filter((text) => lexAnchoredReaders(text) !== lexOwnReaders(text));
    expect(differ).toEqual([]);
  });

  it.each([
    ["a setext heading of each level", "Title\n=====\n\nSub\n---\n\ntext"],
    ["a heading's text over two lines", "one\ntwo\n  ---"],
    ["an underline after a blank line is a rule", "text\n\n---"],
    ["an underline after a line of blanks", "text\n \t \n==="],
    ["an underline with blanks after it at the end", "text\n===   "],
    ["blocks after a long body", `${"words and words\n\n".repeat(200)}> quote\n\n| a |\n| - |\n\n<div>\n\n***`],
    ["a body of line breaks alone", "\n\n\n"],
  ])("reads %s as the lexer does", (_name, text) => {
    expect(lexAnchored(text)).toEqual(lexOwn(text));
  });

  it("keeps the lexer's rules for later readers", () => {
    anchoredMarked().lexer("Title\n===");
    const rules = (
      new own.Lexer(own.defaults) as unknown as { tokenizer: { rules: { block: Record<string, RegExp> } } }
    ).tokenizer.rules.block;
    expect(rules.hr.sticky).toBe(false);
    expect(anchored.lexer("Title\n===")).toEqual(own.lexer("Title\n==="));
  });
});
