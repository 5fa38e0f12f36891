import { describe, expect, it } from "vitest";
import { displayAccel } from "./accel";

const WINDOWS = { isWindows: true, isMac: false };
const MAC = { isWindows: false, isMac: true };
const LINUX = { isWindows: false, isMac: false };

describe("displayAccel", () => {
  it.each([
    ["Super becomes Win on Windows", "Super+Alt+N", WINDOWS, "Win+Alt+N"],
    ["only the whole word Super changes on Windows", "Ctrl+Superb", WINDOWS, "Ctrl+Superb"],
    ["a Mac writes symbols with no separators", "Super+Alt+N", MAC, "⌥⌘N"],
    ["a Mac orders the modifiers itself", "Shift+Ctrl+K", MAC, "⌃⇧K"],
    ["a Mac writes all four in their order", "Super+Shift+Alt+Ctrl+Space", MAC, "⌃⌥⇧⌘Space"],
    ["a Mac shows a lone key as it is", "F5", MAC, "F5"],
    ["other desktops keep the text", "Super+Alt+N", LINUX, "Super+Alt+N"],
    ["an empty text stays empty on a Mac", "", MAC, ""],
    ["an empty text stays empty on Windows", "", WINDOWS, ""],
  ])("%s", (_name, accel, platform, shown) => {
    expect(displayAccel(accel, platform)).toBe(shown);
  });
});
