// @vitest-environment jsdom
// The body's Markdown through the real editor: what it reads, what it writes back, and what
// it keeps of the forms it does not show.
import { Editor, type JSONContent } from "@tiptap/core";
import { marked } from "marked";
import { afterEach, describe, expect, it } from "vitest";
import { bodyMarkdown, noteEditorExtensions, startsWithChecklistItem } from "./extensions";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(markdown: string): Editor {
  editor = new Editor({
    element: document.createElement("div"),
    extensions: noteEditorExtensions("Write your note…"),
    content: markdown,
    contentType: "markdown",
  });
  return editor;
}

describe("a body read and written back unchanged", () => {
  it.each([
    ["headings of three levels", "# One\n\n## Two\n\n### Three"],
    ["headings of levels four to six keep their markers", "#### Four\n\n##### Five\n\n###### Six"],
    ["nested bulleted lists", "- one\n  - nested\n    - deeper\n- two"],
    ["a numbered list", "1. first\n2. second"],
    ["a checklist with a nested item", "- [x] done\n- [ ] open\n  - [ ] nested"],
    ["a checklist between paragraphs and a bulleted list", "before\n\n- [ ] open\n- [x] done\n\n- plain\n\nafter"],
    ["marks", "**bold** *italic* ~~strike~~ ++under++ `code`"],
    ["escapes of plain text", "2 \\* 3 \\_ \\[x\\] \\~ &lt;b&gt; &amp;"],
    ["a link", "see [the site](https://example.test/a) now"],
    ["a table", "before\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter"],
    ["a picture", `![](cvimg:${"0f".repeat(32)})`],
    ["a code block", "```js\nlet a = 1;\n```"],
    ["a quotation", "> quoted\n>\n> second"],
    ["two empty paragraphs, the second as a no-break space", "one\n\n\n\n&nbsp;\n\ntwo"],
  ])("%s", (_name, markdown) => {
    expect(open(markdown).getMarkdown()).toBe(markdown);
  });
});

describe("where a checklist begins", () => {
  it.each([
    ["an open item", "- [ ] milk\nrest", true],
    ["a done item after blank lines", "\n  \n* [X] done", true],
    ["an indented item", "   + [x] deep", true],
    ["a bulleted item", "- milk\n- [ ] later", false],
    ["a paragraph before an item", "text\n- [ ] milk", false],
    ["a box without text after it", "- [ ]", false],
    ["blank lines alone", "\n\n  ", false],
  ])("%s", (_name, src, starts) => {
    expect(startsWithChecklistItem(src)).toBe(starts);
  });

  it("a long body of many blocks reads its checklists and the rest", () => {
    const blocks = Array.from({ length: 3000 }, (_, i) =>
      i % 50 === 0 ? `- [ ] item ${i}` : `Line ${i} with *some* words.`,
    );
    const e = open(blocks.join("\n\n"));
    expect(e.view.dom.querySelectorAll("ul[data-type='taskList']").length).toBe(60);
    expect(e.getMarkdown()).toBe(blocks.join("\n\n"));
  });
});

describe("what the editor reads", () => {
  it("a level-four heading shows like level one", () => {
    const e = open("#### Four");
    expect(e.view.dom.querySelector("h1")?.textContent).toBe("Four");
  });

  it("a link shows as its text alone", () => {
    const e = open("[text](https://example.test)");
    expect(e.view.dom.querySelector("a")).toBeNull();
    expect(e.view.dom.textContent).toBe("text");
  });

  it("a table shows its Markdown as plain text", () => {
    const e = open("| a |\n| - |\n| 1 |");
    expect(e.view.dom.querySelector("table")).toBeNull();
    expect(e.view.dom.querySelector("pre.note-source")?.textContent).toBe("| a |\n| - |\n| 1 |");
  });

  it("a checklist item in a bulleted list reads its nested checklist as one", () => {
    const e = open("- plain\n- [x] task\n  more\n\n  - [ ] deeper");
    const checklist: JSONContent | undefined = e.getJSON().content?.[1];
    expect(checklist?.content?.[0].content?.map((node) => node.type)).toEqual(["paragraph", "paragraph", "taskList"]);
  });

  it("opening editors one after another leaves the page's shared Markdown reader as it was", () => {
    const readers = () => [
      marked.defaults.extensions?.block?.length ?? 0,
      marked.defaults.extensions?.inline?.length ?? 0,
    ];
    const before = readers();
    open("- [ ] one\n\n1. two").destroy();
    open("- [ ] one\n\n1. two");
    expect(readers()).toEqual(before);
  });

  it("a no-break-space paragraph reads back as an empty paragraph", () => {
    const e = open("one\n\n&nbsp;\n\ntwo");
    expect(e.getJSON().content?.map((node) => node.type)).toEqual(["paragraph", "paragraph", "paragraph"]);
    expect(e.getJSON().content?.[1].content).toBeUndefined();
  });
});

describe("a changed body keeps what the editor does not show", () => {
  it("a link and a table survive an edit elsewhere", () => {
    const e = open("start\n\n[text](https://example.test/x)\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
    e.commands.setTextSelection(6);
    e.commands.insertContent(" more");
    expect(bodyMarkdown(e)).toBe("start more\n\n[text](https://example.test/x)\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
  });

  it("two empty paragraphs made in the editor are written with a no-break space for the second", () => {
    const e = open("one");
    e.commands.setTextSelection(4);
    e.commands.splitBlock();
    e.commands.splitBlock();
    e.commands.splitBlock();
    e.commands.insertContent("two");
    expect(bodyMarkdown(e)).toBe("one\n\n\n\n&nbsp;\n\ntwo");
  });
});
