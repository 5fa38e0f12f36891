import { describe, expect, it } from "vitest";
import { fill, lookup } from "./translate";

describe("placeholders", () => {
  it.each([
    [
      "a value fills its placeholder",
      "Corvantis {version} is available.",
      { version: "0.9.0" },
      "Corvantis 0.9.0 is available.",
    ],
    [
      "no values leave the text as written",
      "Corvantis {version} is available.",
      undefined,
      "Corvantis {version} is available.",
    ],
    ["a placeholder without a value stays", "Sync error: {error}", { version: "1" }, "Sync error: {error}"],
    ["every occurrence is filled", "{n} of {n}", { n: 3 }, "3 of 3"],
    ["numbers are written plainly", "{n} items", { n: 1.5 }, "1.5 items"],
    [
      "a value holding a placeholder is not read again",
      "{error} ({time})",
      { error: "bad {time}", time: "now" },
      "bad {time} (now)",
    ],
    ["a value holding its own placeholder stays as it is", "Title: {title}", { title: "{title}" }, "Title: {title}"],
    ["a name from the object's prototype is no value", "{constructor}", {}, "{constructor}"],
  ])("%s", (_name, text, values, filled) => {
    expect(fill(text, values)).toBe(filled);
  });
});

describe("lookup", () => {
  const english = { "a.b": "English", "only.en": "Only English" };
  const french = { "a.b": "Français" };
  it.each([
    ["the current language's text", "a.b", "Français"],
    ["the English text when the language lacks the key", "only.en", "Only English"],
    ["the key itself when no catalogue has it", "no.such.key", "no.such.key"],
    ["a name from the object's prototype is the key itself", "toString", "toString"],
  ])("%s", (_name, key, text) => {
    expect(lookup(key, french, english)).toBe(text);
  });
});
