// Each line of a plain body takes its direction from its own words (`dir="auto"`), so an English
// line stays left to right in an Arabic page and an Arabic one right to left in an English page;
// the view reads each line's direction back for its caret and its selection. A line without
// letters (an empty one, a rule, a number) keeps the page's direction, so a new line starts on the
// page's side and takes its own at its first letter. Only the lines of the viewport are looked at:
// a plain body may hold megabytes.
import { RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";

const LETTER = /\p{L}/u;
const ownDirection = Decoration.line({ attributes: { dir: "auto" } });

function directions(view: EditorView): DecorationSet {
  const found = new RangeSetBuilder<Decoration>();
  const { doc } = view.state;
  const { from, to } = view.viewport;
  for (let line = doc.lineAt(from); ; line = doc.line(line.number + 1)) {
    if (LETTER.test(line.text)) found.add(line.from, line.from, ownDirection);
    if (line.to >= to || line.number === doc.lines) break;
  }
  return found.finish();
}

const lineDirections = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = directions(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = directions(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

export const LineDirection = [EditorView.perLineTextDirection.of(true), lineDirections];
