import { useLayoutEffect, useState, type RefObject } from "react";

// What a modal part (a dialog, a confirmation) does with the keyboard focus: while it is open
// the focus stays inside it, Tab going round its controls, keys meant for what lies behind it
// reach nothing, and when it closes the focus goes back to where it was before it opened.
// Modal parts may open over each other; only the last one opened holds the focus.
const open: HTMLElement[] = [];

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex], [contenteditable="true"]';

function tabbables(inside: HTMLElement): HTMLElement[] {
  return [...inside.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

const top = () => open.at(-1);
const isPageItself = (target: EventTarget | null) =>
  target === null ||
  target === window ||
  target === document ||
  target === document.body ||
  target === document.documentElement;

if (typeof window !== "undefined") {
  // A key pressed on something behind the open part (the tab bar, a row) goes no further.
  window.addEventListener(
    "keydown",
    (event) => {
      const holder = top();
      if (!holder || isPageItself(event.target) || holder.contains(event.target as Node)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
  // Tab at either end goes round. It is heard last, so a control inside that uses Tab itself
  // (a list in the note editor takes it to indent) keeps it.
  window.addEventListener("keydown", (event) => {
    const holder = top();
    // WebKitGTK names Shift+Tab's key "Unidentified" (X's ISO_Left_Tab); its place is still Tab.
    const tab = event.key === "Tab" || event.code === "Tab";
    if (!holder || !tab || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) {
      return;
    }
    const all = tabbables(holder);
    if (all.length === 0) {
      event.preventDefault();
      return;
    }
    const at = document.activeElement;
    const first = all[0];
    const last = all[all.length - 1];
    const outside = !(at instanceof Node) || !holder.contains(at);
    if (event.shiftKey && (outside || at === first || at === holder)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (outside || at === last)) {
      event.preventDefault();
      first.focus();
    }
  });
  // The focus sent behind the open part (a click there, a view focusing its field) comes back.
  document.addEventListener("focusin", (event) => {
    const holder = top();
    if (!holder || isPageItself(event.target) || holder.contains(event.target as Node)) return;
    (tabbables(holder)[0] ?? holder).focus({ preventScroll: true });
  });
}

// Whether nothing holds the focus: its element went away or the page itself has it.
export function focusLost(): boolean {
  const at = document.activeElement;
  return at === null || at === document.body || !at.isConnected;
}

// Makes the element a modal part while the component that holds it is mounted. The component
// puts the focus inside itself as it opens (its first field, its Cancel button).
export function useModalFocus(ref: RefObject<HTMLElement | null>): void {
  // Where the focus was is read as the part is first drawn, before a field of it takes the focus.
  const [before] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    open.push(element);
    return () => {
      open.splice(open.lastIndexOf(element), 1);
      const lost = focusLost() || element.contains(document.activeElement);
      if (lost && before?.isConnected && before !== document.body) before.focus({ preventScroll: true });
    };
  }, [ref, before]);
}
