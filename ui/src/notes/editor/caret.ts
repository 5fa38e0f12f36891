// Where the caret goes when the editor places it itself. A block that holds no text (a picture,
// a rule) can only be selected whole, and the first key typed over a selected block
// replaces it: so the caret never lands on one, but in text right after it.
import type { Editor } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { NodeSelection, Selection, TextSelection, type Transaction } from "@tiptap/pm/state";

// The caret at the start of the text block that follows the position, which is where one block
// ends; an empty paragraph is put there when no text block follows (the kit's own trailing
// paragraph at the end of the body, which the Markdown writes as nothing).
function caretAfter(tr: Transaction, pos: number): Transaction {
  if (!tr.doc.resolve(pos).nodeAfter?.isTextblock) tr.insert(pos, tr.doc.type.schema.nodes.paragraph.create());
  return tr.setSelection(TextSelection.create(tr.doc, pos + 1));
}

// Where the text of the body ends: in its last block, or after it when that block holds no text
// (a rule, a picture). The kit's own empty paragraph after a last block that is no paragraph is
// no block of the note, and the caret goes to the end of the block before it.
function textEnd(doc: ProseMirrorNode): Selection | null {
  const last = doc.lastChild;
  // A block shown as its Markdown source is kept as typed: the caret goes after it, not into it.
  if (last?.type.name === "markdownSource") return null;
  const before = last ? doc.content.size - last.nodeSize : 0;
  const previous = doc.childCount > 1 ? doc.child(doc.childCount - 2) : null;
  const textOfItsOwn = previous && !["paragraph", "markdownSource"].includes(previous.type.name);
  if (last?.type.name === "paragraph" && last.content.size === 0 && textOfItsOwn) {
    const inPrevious = Selection.findFrom(doc.resolve(before), -1, true);
    if (inPrevious && inPrevious.from > before - previous.nodeSize) return inPrevious;
  }
  const end = Selection.atEnd(doc);
  return end instanceof TextSelection ? end : null;
}

// Opening a note: the caret at the end of its text. The view takes the focus first, on its own:
// in WebKit that at once reads the selection from the page and the kit adds its trailing
// paragraph, so a transaction made before it no longer fits the document and is refused.
export function caretAtEnd(editor: Editor): void {
  editor.view.focus();
  const { tr } = editor.state;
  const end = textEnd(tr.doc);
  if (end) tr.setSelection(end);
  else caretAfter(tr, tr.doc.content.size);
  editor.view.dispatch(tr.scrollIntoView());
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
