// @vitest-environment jsdom
// What a changed body writes: the blocks the user typed into in the editor's form, everything
// else as it was stored; and what the editor shows as Markdown source.
import { Editor, type JSONContent } from "@tiptap/core";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { afterAll, describe, expect, it } from "vitest";
import { fitsSchema, noteEditorExtensions, type BodyReading } from "./extensions";
import { openBody, sourceKeeper } from "./keep_source";

const reading: BodyReading = { stored: "", opened: null };
const editor = new Editor({ element: document.createElement("div"), extensions: noteEditorExtensions("W", reading) });
afterAll(() => editor.destroy());
const manager = editor.markdown!;

function opened(stored: string) {
  const body = openBody(manager, stored, (block) => fitsSchema(editor.schema, block));
  const doc = editor.schema.nodeFromJSON({ type: "doc", content: body.content });
  return { body, state: EditorState.create({ doc }), keeper: sourceKeeper(manager, stored, body, doc) };
}

// The position right after the first occurrence of `text` in the document's text.
function after(state: EditorState, text: string): number {
  let found = -1;
  state.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + text.length;
    return found < 0;
  });
  if (found < 0) throw new Error(`no ${text}`);
  return found;
}

describe("a body with an edit keeps every block it did not touch as stored", () => {
  it.each([
    [
      "other blocks and their separators",
      "* one\n* two\n\n\n\nsome _it_\n\nlast",
      "last",
      "* one\n* two\n\n\n\nsome _it_\n\nlast!",
    ],
    ["an empty paragraph next to the edited block", "a\n\n\n\nb\n\nc", "c", "a\n\n\n\nb\n\nc!"],
    ["blank lines at the start of the body", "\n\n# Title\n\ntext", "text", "\n\n# Title\n\ntext!"],
    [
      "a link definition given twice",
      "[x]: /a\n\n[x]: /b\n\n[see][x]\n\nend",
      "end",
      "[x]: /a\n\n[x]: /b\n\n[see][x]\n\nend!",
    ],
    ["the edited block's own forms outside the edit", "* one\n* two\n\n__bold__", "one", "* one!\n* two\n\n__bold__"],
    ["an edit inside an escape's block", "a \\* b _c_\n\nend", "c", "a \\* b _c!_\n\nend"],
  ])("%s", (_name, stored, at, written) => {
    const { state, keeper } = opened(stored);
    expect(keeper.write(state.doc)).toBe(stored);
    const edited = state.apply(state.tr.insertText("!", after(state, at)));
    expect(keeper.write(edited.doc)).toBe(written);
  });

  it("an edit undone writes the stored text again", () => {
    const { state, keeper } = opened("* one\n* two\n\n1) three");
    const edited = state.apply(state.tr.insertText("!", after(state, "two")));
    const undone = edited.apply(edited.tr.delete(after(edited, "two!") - 1, after(edited, "two!")));
    expect(keeper.write(undone.doc)).toBe("* one\n* two\n\n1) three");
  });

  it("a block moved elsewhere keeps its text", () => {
    const { state, keeper } = opened("first _a_\n\nsecond __b__\n\nthird");
    const second = state.doc.child(1);
    const from = state.doc.child(0).nodeSize;
    const moved = state.apply(state.tr.delete(from, from + second.nodeSize).insert(0, second));
    expect(keeper.write(moved.doc)).toBe("second __b__\n\nfirst _a_\n\nthird");
  });
});

describe("blocks shown as their Markdown source", () => {
  const source = (stored: string) =>
    openBody(manager, stored, (block) => fitsSchema(editor.schema, block)).content.map((block: JSONContent) =>
      block.type === "markdownSource" ? block.content?.[0]?.text : block.type,
    );
  it.each([
    ["a fence of four backticks holding one of three", "````\n```\nx\n```\n````", ["````\n```\nx\n```\n````"]],
    ["code inside a numbered list", "1. run\n\n   ```\n   make\n   ```", ["1. run\n\n   ```\n   make\n   ```"]],
    ["a character reference", "&copy; 2024", ["&copy; 2024"]],
    ["a link target in angle brackets", "[a](<b c>)", ["[a](<b c>)"]],
    ["an escaped number sign", "\\# no heading", ["\\# no heading"]],
    ["raw HTML", "<div>\nhi\n</div>", ["<div>\nhi\n</div>"]],
    ["a picture inside a paragraph", "My ![x](cvimg:ab) pic", ["My ![x](cvimg:ab) pic"]],
    ["a fence indented by one blank", " ```\n code\n ```", [" ```\n code\n ```"]],
    ["a table", "| a |\n| - |\n| 1 |", ["| a |\n| - |\n| 1 |"]],
  ])("%s", (_name, stored, blocks) => {
    expect(source(stored)).toEqual(blocks);
  });

  it.each([
    ["other bullets and emphasis", "* one\n\n__b__ _i_", ["bulletList", "paragraph"]],
    ["a loose list", "- a\n\n- b", ["bulletList"]],
    ["a link with a title", '[a](https://e.test "T")', ["paragraph"]],
    ["the editor's own empty paragraph", "a\n\n\n\n&nbsp;\n\nb", ["paragraph", "paragraph", "paragraph", "paragraph"]],
  ])("%s are the editor's own blocks", (_name, stored, blocks) => {
    expect(source(stored)).toEqual(blocks);
  });

  it("a source block is edited as text and written as it stands", () => {
    const { state, keeper } = opened("intro\n\n````\n```\nx\n```\n````");
    const at = after(state, "x");
    const edited = state.apply(state.tr.setSelection(TextSelection.create(state.doc, at)).insertText("y", at));
    expect(keeper.write(edited.doc)).toBe("intro\n\n````\n```\nxy\n```\n````");
  });
});

describe("the document the keeper starts from", () => {
  it("may hold the kit's trailing paragraph already", () => {
    const { body, state } = opened("* one\n\n```\ncode\n```");
    const withTrailing = state.apply(state.tr.insert(state.doc.content.size, editor.schema.nodes.paragraph.create()));
    const keeper = sourceKeeper(manager, "* one\n\n```\ncode\n```", body, withTrailing.doc);
    const edited = withTrailing.apply(withTrailing.tr.insertText("!", after(withTrailing, "code")));
    expect(keeper.write(edited.doc)).toBe("* one\n\n```\ncode!\n```");
  });
});

describe("the block typed into keeps its own forms", () => {
  it("also when the kit's trailing paragraph follows it", () => {
    const { state, keeper } = opened("~~~\nlet a = 1;\n~~~");
    const trailing = state.apply(state.tr.insert(state.doc.content.size, editor.schema.nodes.paragraph.create()));
    const edited = trailing.apply(trailing.tr.insertText("X", after(trailing, "1;")));
    expect(keeper.write(edited.doc)).toBe("~~~\nlet a = 1;X\n~~~");
  });
});
