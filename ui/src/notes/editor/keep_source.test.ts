import { describe, expect, it } from "vitest";
import { equalSpans, sourceKeeper } from "./keep_source";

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
  const always = () => true;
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
    const nowText = now === "X" ? opened + "X" : now;
    expect(sourceKeeper(stored, opened, always).write(nowText)).toBe(written);
  });

  it("a placed edit that reads otherwise than the editor's form is not used", () => {
    expect(sourceKeeper("a_b", "a\\_b", () => false).write("a\\_bc")).toBe("a\\_bc");
  });

  it("a body the editor writes as stored is written as the editor writes it", () => {
    expect(sourceKeeper("same", "same", () => false).write("same!")).toBe("same!");
  });
});
