// Each top-level block of the body takes its direction from its own words (`dir="auto"`), so an
// English paragraph stays left to right in an Arabic page and an Arabic one right to left in an
// English page, with its punctuation, bullets and quotation bar on its own side. Only the outermost
// block carries it: WebKit's dir="auto" skips the descendants that have a dir of their own, so a
// list whose items each had one would find no words of its own. A block without letters (an empty
// paragraph) keeps the page's direction, so a new line starts on the page's side, and takes its own
// at its first letter. These are decorations, never attributes of the document: the Markdown is
// not touched.
import { Extension } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

const LETTER = /\p{L}/u;
const key = new PluginKey<DecorationSet>("blockDirection");

// The decorations of the top-level blocks that lie within from..to of the document.
function directions(doc: ProseMirrorNode, from: number, to: number): Decoration[] {
  const found: Decoration[] = [];
  doc.nodesBetween(from, to, (block, at) => {
    if (LETTER.test(block.textContent)) found.push(Decoration.node(at, at + block.nodeSize, { dir: "auto" }));
    return false;
  });
  return found;
}

export const BlockDirection = Extension.create({
  name: "blockDirection",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: (_, { doc }) => DecorationSet.create(doc, directions(doc, 0, doc.content.size)),
          // Only the blocks a change reached are looked at again: a key costs one block's text.
          apply: (tr, set) => {
            if (!tr.docChanged) return set;
            let next = set.map(tr.mapping, tr.doc);
            const size = tr.doc.content.size;
            tr.mapping.maps.forEach((map, index) => {
              const after = tr.mapping.slice(index + 1);
              map.forEach((_oldFrom, _oldTo, newFrom, newTo) => {
                const from = Math.max(0, Math.min(after.map(newFrom, -1), size));
                const to = Math.max(from, Math.min(after.map(newTo, 1), size));
                // Out to the whole top-level blocks around the change.
                const start = tr.doc.resolve(from);
                const end = tr.doc.resolve(to);
                const blockFrom = start.depth > 0 ? start.before(1) : from;
                const blockTo = end.depth > 0 ? end.after(1) : to;
                // (`find` also answers the blocks that only touch the range at its ends.)
                next = next.remove(next.find(blockFrom, blockTo).filter((d) => d.from >= blockFrom && d.to <= blockTo));
                next = next.add(tr.doc, directions(tr.doc, blockFrom, blockTo));
              });
            });
            return next;
          },
        },
        props: { decorations: (state) => key.getState(state) },
      }),
    ];
  },
});
