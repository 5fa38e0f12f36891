import { describe, expect, it } from "vitest";
import { equalSpans, placeEdit } from "./text_spans";

describe("the equal spans of two texts", () => {
  it.each([
    ["abc", "abc"],
    ["a\\_b", "a_b"],
    ["- one\n- two", "* one\n* two"],
    ["```\ncode\n```", "````\ncode\n````"],
    ["", "xyz"],
    ["kitten sitting", "sitting kitten"],
  ])("%j and %j: every span is equal and the spans cover the common text once", (a, b) => {
    const spans = equalSpans(a, b, 100)!;
    let lastA = 0;
    let lastB = 0;
    for (const span of spans) {
      expect(a.slice(span.aFrom, span.aFrom + span.length)).toBe(b.slice(span.bFrom, span.bFrom + span.length));
      expect(span.aFrom).toBeGreaterThanOrEqual(lastA);
      expect(span.bFrom).toBeGreaterThanOrEqual(lastB);
      lastA = span.aFrom + span.length;
      lastB = span.bFrom + span.length;
    }
  });

  it("texts that differ in more characters than the limit have none", () => {
    expect(equalSpans("a".repeat(50), "b".repeat(50), 20)).toBeNull();
  });
});

describe("an edit placed into the stored text", () => {
  it.each([
    [
      "typed at the end",
      "see https://e.test/a_b",
      "see [https://e.test/a\\_b](https://e.test/a_b)",
      "X",
      "see https://e.test/a_bX",
    ],
    ["typed inside an italic", "__bold__ and _it_", "**bold** and *it*", "**bold** and *itX*", "__bold__ and _itX_"],
    ["typed in the middle", "* one\n* two", "- one\n- two", "- one\n- twXo", "* one\n* twXo"],
  ])("%s", (_name, stored, opened, now, written) => {
    expect(placeEdit(stored, opened, now === "X" ? opened + "X" : now, 100)).toBe(written);
  });

  it("a text written as stored takes the edit as it is", () => {
    expect(placeEdit("same", "same", "same!", 100)).toBe("same!");
  });

  it("an edit inside a span the forms differ in has no place", () => {
    expect(placeEdit("__b__", "**b**", "*X*b**", 100)).toBeNull();
  });
});
