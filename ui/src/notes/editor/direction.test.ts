// @vitest-environment jsdom
// Each top-level block of a body takes its direction from its own words, and the Markdown stays
// as it was.
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { bodyMarkdown, noteEditorExtensions } from "./extensions";

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(markdown: string): Editor {
  const element = document.createElement("div");
  document.body.append(element);
  editor = new Editor({
    element,
    extensions: noteEditorExtensions("Write your note…"),
    content: markdown,
    contentType: "markdown",
  });
  return editor;
}

// Each top-level block as its tag and its dir (none when it has none), and whether a block inside
// it has one of its own.
const blocks = (made: Editor) =>
  [...made.view.dom.children].map(
    (block) =>
      `${block.tagName.toLowerCase()} ${block.getAttribute("dir") ?? "-"}${block.querySelector("[dir]") ? " inner" : ""}`,
  );

describe("each block of a body takes its direction from its own words", () => {
  const body = [
    "Plain English, with a comma.",
    "مرحبا بالعالم، كيف حالك؟",
    "- first item\n- second item",
    "> quoted words",
    "# عنوان",
    "```\ncode()\n```",
    "123 456",
  ].join("\n\n");

  it("only blocks with letters carry dir=auto, and only the outermost", () => {
    const made = open(body);
    expect(blocks(made)).toEqual(["p auto", "p auto", "ul auto", "blockquote auto", "h1 auto", "pre auto", "p -"]);
    expect(bodyMarkdown(made)).toBe(body);
  });

  it("a block takes its direction at its first letter and loses it when its letters go", () => {
    const made = open("above\n\n123");
    made.commands.setTextSelection(made.state.doc.content.size - 1);
    made.commands.insertContent("x");
    expect(blocks(made)).toEqual(["p auto", "p auto"]);
    made.commands.deleteRange({ from: 1, to: 6 });
    expect(blocks(made)).toEqual(["p -", "p auto"]);
  });

  it("a block split with Enter gives each part its own", () => {
    const made = open("alpha beta");
    made.commands.setTextSelection(6);
    made.commands.splitBlock();
    made.commands.insertContent("مرحبا ");
    expect(blocks(made)).toEqual(["p auto", "p auto"]);
    expect(bodyMarkdown(made)).toBe("alpha\n\nمرحبا  beta");
  });
});
