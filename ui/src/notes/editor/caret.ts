// Where the caret goes when the editor places it itself. A block that holds no text (a picture,
// a kept table) can only be selected whole, and the first key typed over a selected block
// replaces it: so the caret never lands on one, but in text right after it.
import type { Editor } from "@tiptap/core";
import { NodeSelection, Selection, TextSelection, type Transaction } from "@tiptap/pm/state";

// The caret at the start of the text block that follows the position, which is where one block
// ends; an empty paragraph is put there when no text block follows (the kit's own trailing
// paragraph at the end of the body, which the Markdown writes as nothing).
function caretAfter(tr: Transaction, pos: number): Transaction {
  if (!tr.doc.resolve(pos).nodeAfter?.isTextblock) tr.insert(pos, tr.doc.type.schema.nodes.paragraph.create());
  return tr.setSelection(TextSelection.create(tr.doc, pos + 1));
}

// Opening a note: the caret at the end of its text, after its last block.
export function caretAtEnd(editor: Editor): void {
  editor
    .chain()
    .focus()
    .command(({ tr }) => {
      const end = Selection.atEnd(tr.doc);
      if (end instanceof TextSelection) tr.setSelection(end);
      else caretAfter(tr, tr.doc.content.size);
      return true;
    })
    .scrollIntoView()
    .run();
}

// After an insert the kit leaves a picture selected; the caret goes after it instead, so the
// next key or paste adds to the note rather than replacing the picture.
export function caretAfterSelectedBlock(editor: Editor): void {
  const { selection } = editor.state;
  if (!(selection instanceof NodeSelection)) return;
  editor
    .chain()
    .command(({ tr }) => {
      caretAfter(tr, selection.to);
      return true;
    })
    .scrollIntoView()
    .run();
}
