import { describe, expect, it } from "vitest";
import { accelFromKeyEvent, isCancelPress, isLeavePress, isModifierKey, type KeyPress } from "./accel_capture";

const press = (code: string, key: string, held: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...held,
});

describe("accelFromKeyEvent", () => {
  it.each([
    ["the key comes from its place: AZERTY's A on KeyQ is Q", press("KeyQ", "a", { ctrlKey: true }), false, "Ctrl+Q"],
    [
      "modifiers are written in their fixed order",
      press("KeyN", "N", { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }),
      false,
      "Super+Ctrl+Alt+Shift+N",
    ],
    ["a held Super counts when the event does not say so", press("KeyK", "k", { ctrlKey: true }), true, "Super+Ctrl+K"],
    [
      "the modifier state OS counts as Super",
      press("KeyV", "v", { altKey: true, getModifierState: (n) => n === "OS" }),
      false,
      "Super+Alt+V",
    ],
    [
      "the modifier state Super counts as Super",
      press("KeyV", "v", { getModifierState: (n) => n === "Super" }),
      false,
      "Super+V",
    ],
    ["a digit is its digit", press("Digit7", "&", { altKey: true }), false, "Alt+7"],
    ["a function key is itself", press("F12", "F12"), false, "F12"],
    ["F24 is the last function key", press("F24", "F24", { ctrlKey: true }), false, "Ctrl+F24"],
    ["the space bar is Space", press("Space", " ", { ctrlKey: true, altKey: true }), false, "Ctrl+Alt+Space"],
    ["a letter alone is just the letter", press("KeyA", "a"), false, "A"],
  ])("%s", (_name, event, superHeld, accel) => {
    expect(accelFromKeyEvent(event, superHeld)).toBe(accel);
  });

  it.each([
    ["Enter", press("Enter", "Enter", { ctrlKey: true })],
    ["Tab", press("Tab", "Tab", { altKey: true })],
    ["an arrow", press("ArrowUp", "ArrowUp", { ctrlKey: true })],
    ["a keypad digit", press("Numpad5", "5", { ctrlKey: true })],
    ["punctuation", press("Comma", ",", { ctrlKey: true })],
    ["F25, which no keyboard has", press("F25", "F25")],
    ["a modifier alone", press("ShiftLeft", "Shift", { shiftKey: true })],
  ])("%s gives no accelerator", (_name, event) => {
    expect(accelFromKeyEvent(event, false)).toBeUndefined();
  });
});

describe("the keys that end or pass a recording", () => {
  it.each([
    ["Escape alone cancels", press("Escape", "Escape"), false, true],
    ["Escape with Shift still cancels", press("Escape", "Escape", { shiftKey: true }), false, true],
    ["Escape with Ctrl does not", press("Escape", "Escape", { ctrlKey: true }), false, false],
    ["Escape with Alt does not", press("Escape", "Escape", { altKey: true }), false, false],
    ["Escape with Meta does not", press("Escape", "Escape", { metaKey: true }), false, false],
    ["Escape with a held Super does not", press("Escape", "Escape"), true, false],
    ["another key does not", press("KeyQ", "q"), false, false],
  ])("%s", (_name, event, superHeld, cancels) => {
    expect(isCancelPress(event, superHeld)).toBe(cancels);
  });

  it.each([
    ["Tab leaves the listening", press("Tab", "Tab"), false, true],
    ["Shift+Tab leaves it too", press("Tab", "Tab", { shiftKey: true }), false, true],
    ["WebKitGTK's Shift+Tab, its key Unidentified", press("Tab", "Unidentified", { shiftKey: true }), false, true],
    ["Enter leaves it", press("Enter", "Enter"), false, true],
    ["the keypad's Enter leaves it", press("NumpadEnter", "Enter"), false, true],
    ["Ctrl+Enter does not", press("Enter", "Enter", { ctrlKey: true }), false, false],
    ["Alt+Tab does not", press("Tab", "Tab", { altKey: true }), false, false],
    ["Tab with a held Super does not", press("Tab", "Tab"), true, false],
    ["a letter does not", press("KeyT", "t"), false, false],
  ])("%s", (_name, event, superHeld, leaves) => {
    expect(isLeavePress(event, superHeld)).toBe(leaves);
  });

  it.each([
    ["ShiftLeft", "Shift", true],
    ["ControlRight", "Control", true],
    ["AltLeft", "Alt", true],
    ["MetaLeft", "Meta", true],
    ["OSRight", "OS", true],
    ["", "Super", true],
    ["KeyS", "s", false],
    ["Escape", "Escape", false],
  ])("%s (%s) is a modifier alone: %s", (code, key, modifier) => {
    expect(isModifierKey({ code, key })).toBe(modifier);
  });
});
