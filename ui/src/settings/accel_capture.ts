// What a key press means while a hotkey row records, from the physical key (so the layout
// does not matter) and the modifiers held.

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?: (name: string) => boolean;
}

const MODIFIER = /^(Shift|Control|Alt|Meta|OS|Super)(Left|Right)?$/;
const SUPER = /^(Meta|OS|Super)(Left|Right)?$/;

// A modifier pressed or released alone; it forms no accelerator.
export function isModifierKey(press: Pick<KeyPress, "code" | "key">): boolean {
  return MODIFIER.test(press.code) || MODIFIER.test(press.key);
}

// The Super key itself, whose flag some desktops never set on the events that follow.
export function isSuperKey(press: Pick<KeyPress, "code" | "key">): boolean {
  return SUPER.test(press.code) || SUPER.test(press.key);
}

// Escape ends a recording only when pressed without Ctrl, Alt or Super (Shift does not
// matter), so that such combinations can be recorded or at least are not taken as a cancel.
export function isCancelPress(press: KeyPress, superHeld: boolean): boolean {
  return (
    (press.code === "Escape" || press.key === "Escape") &&
    !press.ctrlKey &&
    !press.altKey &&
    !press.metaKey &&
    !superHeld
  );
}

// Tab and Enter (Shift aside) end the listening, so that a keyboard alone reaches the row's
// buttons; with Ctrl, Alt or Super they stay keys of a combination that cannot be recorded.
// WebKitGTK names Shift+Tab's key "Unidentified" (X's ISO_Left_Tab), so its place counts too.
export function isLeavePress(press: KeyPress, superHeld: boolean): boolean {
  return (
    (press.key === "Tab" || press.code === "Tab" || press.key === "Enter") &&
    !press.ctrlKey &&
    !press.altKey &&
    !press.metaKey &&
    !superHeld
  );
}

function keyName(code: string): string | undefined {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code === "Space") return "Space";
  return undefined;
}

// The accelerator text of a press ("Super+Alt+N"), or undefined for a key that cannot be one.
export function accelFromKeyEvent(press: KeyPress, superHeld: boolean): string | undefined {
  const key = keyName(press.code);
  if (key === undefined) return undefined;
  const words: string[] = [];
  const state = (name: string) => press.getModifierState?.(name) === true;
  if (superHeld || press.metaKey || state("Super") || state("OS")) words.push("Super");
  if (press.ctrlKey) words.push("Ctrl");
  if (press.altKey) words.push("Alt");
  if (press.shiftKey) words.push("Shift");
  words.push(key);
  return words.join("+");
}
