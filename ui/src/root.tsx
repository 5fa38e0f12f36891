import type { ComponentType } from "react";
import { MainWindow } from "./main/MainWindow";
import { ClipPopup } from "./popups/ClipPopup";
import { NotePopup } from "./popups/NotePopup";

// The window's label chooses what the page shows; any label we do not know is the main window.
export function rootViewFor(label: string): ComponentType {
  switch (label) {
    case "note-popup":
      return NotePopup;
    case "clip-popup":
      return ClipPopup;
    default:
      return MainWindow;
  }
}
