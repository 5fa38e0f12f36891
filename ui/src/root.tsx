import type { ComponentType } from "react";
import { ClipboardPopup } from "./clipboard/ClipboardPopup";
import { MainWindow } from "./main/MainWindow";
import { QuickNotePopup } from "./popups/QuickNotePopup";

// The window's label chooses what the page shows; any label we do not know is the main window.
export function rootViewFor(label: string): ComponentType {
  switch (label) {
    case "note-popup":
      return QuickNotePopup;
    case "clip-popup":
      return ClipboardPopup;
    default:
      return MainWindow;
  }
}
