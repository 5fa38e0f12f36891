import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { useEffect, useRef, type MutableRefObject } from "react";
import { LineDirection } from "./line_direction";

// Ctrl+Enter saves the dialog; the kit would insert a line first.
const keys = [...defaultKeymap, ...historyKeymap].filter((binding) => binding.key !== "Mod-Enter");

export interface PlainNoteEditorProps {
  text: string;
  // The caret goes to the end; with `focused` the body also takes the focus.
  focused: boolean;
  onChange: (text: string) => void;
  // The view, for the dialog to move the caret into the body.
  view: MutableRefObject<EditorView | null>;
}

// A body too long for the rich editor, as plain Markdown text. The view lays out only the lines
// in sight: WebKit takes seconds to lay out a megabyte in a text area, and this view a tenth of one
// for ten megabytes.
export function PlainNoteEditor({ text, focused, onChange, view }: PlainNoteEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const changed = useRef(onChange);
  changed.current = onChange;
  // The text is the view's own once it is open: it is made once, from the text it opened with.
  const opened = useRef({ text, focused });

  useEffect(() => {
    const { text: doc, focused: focus } = opened.current;
    const made = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc,
        selection: { anchor: doc.length },
        extensions: [
          EditorView.lineWrapping,
          LineDirection,
          history(),
          keymap.of(keys),
          EditorView.contentAttributes.of({ class: "note-plain", spellcheck: "false" }),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) changed.current(update.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = made;
    made.dispatch({ effects: EditorView.scrollIntoView(doc.length, { y: "end" }) });
    if (focus) made.focus();
    return () => {
      made.destroy();
      view.current = null;
    };
  }, [view]);

  return <div ref={host} className="note-plain-host" />;
}
