import { PLATFORM, type Platform } from "./platform";

const MAC_SYMBOLS: readonly (readonly [string, string])[] = [
  ["Ctrl", "⌃"],
  ["Alt", "⌥"],
  ["Shift", "⇧"],
  ["Super", "⌘"],
];

// A hotkey as the user's platform writes it: Mac symbols in their fixed order, "Win" for
// Super on Windows, the text itself elsewhere.
export function displayAccel(accel: string, platform: Platform = PLATFORM): string {
  if (accel === "") return accel;
  if (platform.isMac) {
    const pieces = accel.split("+");
    const key = pieces[pieces.length - 1];
    const modifiers = new Set(pieces.slice(0, -1));
    return (
      MAC_SYMBOLS.filter(([name]) => modifiers.has(name))
        .map(([, symbol]) => symbol)
        .join("") + key
    );
  }
  if (platform.isWindows) return accel.replace(/\bSuper\b/g, "Win");
  return accel;
}
