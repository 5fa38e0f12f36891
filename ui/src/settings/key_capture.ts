// The one window listener of hotkey recording. It is added when this module loads, before any
// view registers its own, and in the capture phase, so a recording hears every key press
// first and no other handler (Escape hides the window, the tabs' own keys) sees one it takes.
export interface KeyRecorder {
  // Whether the press was the recording's: one it takes goes no further.
  press(event: KeyboardEvent): boolean;
  release(event: KeyboardEvent): void;
  blur(): void;
}

let recorder: KeyRecorder | null = null;

if (typeof window !== "undefined") {
  window.addEventListener(
    "keydown",
    (event) => {
      if (!recorder?.press(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
  window.addEventListener("keyup", (event) => recorder?.release(event), true);
  window.addEventListener("blur", (event) => {
    // Only the window's own loss of focus, not a control inside it losing it.
    if (event.target === window) recorder?.blur();
  });
}

// Sends the window's keys to the recorder until the answered stop is called.
export function captureKeys(next: KeyRecorder): () => void {
  recorder = next;
  return () => {
    if (recorder === next) recorder = null;
  };
}
