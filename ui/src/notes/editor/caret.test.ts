// @vitest-environment jsdom
// Where the editor puts the caret on opening a note: what is typed then goes at the end of the
// note's text, whatever its last block.
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { caretAtEnd } from "./caret";
import { bodyMarkdown, noteEditorExtensions } from "./extensions";

// jsdom lays nothing out, and ranges have no boxes at all: scrolling the caret into view finds
// it at the origin.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const PICTURE = `![](cvimg:${"0f".repeat(32)})`;

describe("typing right after opening a note goes at the end of its text", () => {
  it.each([
    ["a paragraph", "Things to buy", "Things to buyeggs"],
    ["a bulleted list", "Things to buy:\n\n- milk\n- bread", "Things to buy:\n\n- milk\n- breadeggs"],
    ["a numbered list", "1. one\n2. two", "1. one\n2. twoeggs"],
    ["a checklist", "- [ ] milk\n- [x] bread", "- [ ] milk\n- [x] breadeggs"],
    ["a nested list", "- milk\n  - skimmed", "- milk\n  - skimmedeggs"],
    ["a quotation", "> quoted", "> quotedeggs"],
    ["a code block", "```\ncode\n```", "```\ncodeeggs\n```"],
    ["a heading", "# Shopping", "# Shoppingeggs"],
    ["a horizontal rule", "above\n\n---", "above\n\n---\n\neggs"],
    ["a picture", `above\n\n${PICTURE}`, `above\n\n${PICTURE}\n\neggs`],
    ["a table, shown as its source", "| a |\n| - |\n| 1 |", "| a |\n| - |\n| 1 |\n\neggs"],
  ])("%s", async (_name, markdown, typed) => {
    const element = document.createElement("div");
    document.body.append(element);
    await new Promise<void>((ready) => {
      editor = new Editor({
        element,
        extensions: noteEditorExtensions("Write your note…"),
        content: markdown,
        contentType: "markdown",
        onCreate: ({ editor: created }) => {
          try {
            caretAtEnd(created);
          } finally {
            ready();
          }
        },
      });
    });
    if (editor === null) throw new Error("no editor");
    editor.commands.insertContent("eggs");
    expect(bodyMarkdown(editor)).toBe(typed);
  });
});
