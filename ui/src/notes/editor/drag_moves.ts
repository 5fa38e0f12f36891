// A press inside the selection may begin a drag of it. The editor's own pointer selection takes
// every move of the held button and cancels its default, and WebKit begins no drag from a move
// whose default was cancelled: the drag started, if at all, only after the editor had made a
// selection of its own out of the press, so the drop moved that one instead (a letter, or
// nothing, the words dragged then staying where they were). The moves up to the first one past
// WebKit's drag threshold (three pixels for text) go to the engine alone; a drag begins on one of
// them, or the editor selects from the press as before. WebKit still moves the selection with the
// move that began the drag, and the editor's drop deletes whatever is selected at the drop: the
// drop deletes what was selected when the drag began.
import { Extension } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, type Selection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

const DRAG_THRESHOLD_PX = 3;

function pressedInSelection(view: EditorView, event: MouseEvent): boolean {
  if (view.state.selection.empty) return false;
  const selection = view.dom.ownerDocument.getSelection();
  if (selection === null || selection.rangeCount === 0) return false;
  return [...selection.getRangeAt(0).getClientRects()].some(
    (r) => r.left <= event.clientX && event.clientX <= r.right && r.top <= event.clientY && event.clientY <= r.bottom,
  );
}

export const DragMovesSelection = Extension.create({
  name: "dragMovesSelection",
  addProseMirrorPlugins() {
    // What was selected when a drag from the body began, in the document it began in.
    let dragged: { doc: ProseMirrorNode; selection: Selection } | null = null;
    return [
      new Plugin({
        props: {
          handleDrop(view, _event, _slice, moved) {
            const began = dragged;
            dragged = null;
            if (moved && began !== null && began.doc === view.state.doc && !view.state.selection.eq(began.selection))
              view.dispatch(view.state.tr.setSelection(began.selection));
            // The editor's own drop goes on, with the selection it moves.
            return false;
          },
        },
        view(view) {
          const page = view.dom.ownerDocument.defaultView!;
          // From a press that may begin a drag until the drag begins or the moves pass the threshold;
          // then, once it has begun, until it ends.
          let pressed: { x: number; y: number; past: boolean } | null = null;
          let dragging = false;
          const onDown = (event: MouseEvent) => {
            const single = event.button === 0 && event.detail <= 1 && !event.shiftKey;
            pressed =
              single && pressedInSelection(view, event) ? { x: event.clientX, y: event.clientY, past: false } : null;
          };
          const onMove = (event: MouseEvent) => {
            if (dragging) {
              event.stopImmediatePropagation();
              return;
            }
            if (pressed === null) return;
            // No drag began on the move past the threshold: the editor selects from here on.
            if ((event.buttons & 1) === 0 || pressed.past) {
              pressed = null;
              return;
            }
            const far = Math.max(Math.abs(event.clientX - pressed.x), Math.abs(event.clientY - pressed.y));
            pressed.past = far > DRAG_THRESHOLD_PX;
            event.stopImmediatePropagation();
          };
          const onStart = () => {
            dragging = pressed !== null;
            pressed = null;
            dragged = dragging ? { doc: view.state.doc, selection: view.state.selection } : null;
          };
          const onEnd = () => {
            pressed = null;
            dragging = false;
          };
          // Taken before the editor's own listeners: the press on its body, the moves on the page.
          view.dom.addEventListener("mousedown", onDown, true);
          page.addEventListener("mousemove", onMove, true);
          page.addEventListener("mouseup", onEnd, true);
          page.addEventListener("dragstart", onStart, true);
          page.addEventListener("dragend", onEnd, true);
          return {
            destroy() {
              view.dom.removeEventListener("mousedown", onDown, true);
              page.removeEventListener("mousemove", onMove, true);
              page.removeEventListener("mouseup", onEnd, true);
              page.removeEventListener("dragstart", onStart, true);
              page.removeEventListener("dragend", onEnd, true);
            },
          };
        },
      }),
    ];
  },
});
