import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import english from "../i18n/catalogues/en";
import type { Translate } from "../i18n/language";
import russian from "../i18n/catalogues/ru";
import { fill, lookup } from "../i18n/translate";
import { pasteReason } from "./pasteReason";

const inRussian: Translate = (key, values) => fill(lookup(key, russian, english), values);
const inEnglish: Translate = (key, values) => fill(lookup(key, english, english), values);

// What the native side answers a failed paste with: the texts of its paste_text namespaces.
function nativeReasons(): string[] {
  const texts: string[] = [];
  for (const header of ["paste.hpp", "portal_keys.hpp"]) {
    const source = readFileSync(
      new URL(`../../../libs/platform/include/cv/platform/${header}`, import.meta.url),
      "utf8",
    );
    const block = source.slice(source.indexOf("namespace paste_text {"), source.indexOf("}  // namespace paste_text"));
    for (const match of block.matchAll(/std::string_view k\w+ = "([^"]*)";/g)) texts.push(match[1]);
  }
  return texts;
}

describe("why a pick was not pasted", () => {
  it.each([
    ["a refused consent", "remote control was not allowed", "удалённое управление не разрешено"],
    ["a session the desktop ended", "the desktop ended remote control", "рабочий стол завершил удалённое управление"],
    [
      "a portal's failure keeps the portal's own words",
      "remote control failed: Timeout was reached",
      "удалённое управление не удалось: Timeout was reached",
    ],
    ["a storage error has no words of its own", "database lock poisoned", "database lock poisoned"],
    [
      "a text that only begins like a reason",
      "the window to paste into is gone for good",
      "the window to paste into is gone for good",
    ],
    ["the failure's lead alone", "remote control failed: ", "remote control failed: "],
  ])("%s reads in the user's language", (_name, native, shown) => {
    expect(pasteReason(native, inRussian)).toBe(shown);
    expect(pasteReason(native, inEnglish)).toBe(native);
  });

  it("has a text for every reason the native side gives", () => {
    const reasons = nativeReasons();
    expect(reasons.length).toBeGreaterThan(0);
    const texts = Object.entries(english).filter(([key]) => key.startsWith("clip.why."));
    const known = reasons.map((reason) => [
      reason,
      texts.some(([, text]) => text === reason || text === `${reason}: {detail}`),
    ]);
    expect(known).toEqual(reasons.map((reason) => [reason, true]));
  });
});
