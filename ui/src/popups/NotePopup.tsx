import { useWindowShown, useEscapeHides } from "../shell/window";

// The quick-note popup's frame; its note form comes with the notes screens.
export function NotePopup() {
  useWindowShown(() => {});
  useEscapeHides();
  return <div className="popup" data-mod="notes" data-view="note-popup" />;
}
