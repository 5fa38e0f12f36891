// Keyboard moves within a small group of controls (a menu, a confirmation).
import type { KeyboardEvent } from "react";

// The keys that move the focus within a group.
const GROUP_KEYS = ["ArrowDown", "ArrowRight", "ArrowUp", "ArrowLeft", "Home", "End"];

// Moves the focus from the element that has it to the next (Down, Right) or the previous (Up,
// Left) of the elements, wrapping around, or to the first (Home) or the last (End).
export function moveFocusAmong(elements: readonly HTMLElement[], key: string): void {
  const count = elements.length;
  if (count === 0) return;
  const at = elements.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (key === "Home") next = 0;
  else if (key === "End") next = count - 1;
  else if (key === "ArrowDown" || key === "ArrowRight") next = at < 0 ? 0 : (at + 1) % count;
  else next = at < 0 ? count - 1 : (at - 1 + count) % count;
  elements[next].focus();
}

// A key pressed in a group: Escape closes it (and goes no further, so it hides no window), the
// moving keys move the focus among the group's elements that match the selector.
export function groupKey(e: KeyboardEvent<HTMLElement>, selector: string, close: () => void): void {
  if (e.key === "Escape") {
    e.preventDefault();
    e.stopPropagation();
    close();
  } else if (GROUP_KEYS.includes(e.key)) {
    e.preventDefault();
    moveFocusAmong([...e.currentTarget.querySelectorAll<HTMLElement>(selector)], e.key);
  }
}
