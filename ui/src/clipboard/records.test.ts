import { describe, expect, it } from "vitest";
import { sameEntry, type ClipEntry } from "./records";

const ENTRY: ClipEntry = {
  id: 7,
  kind: "text",
  preview: "hello",
  chars: 5,
  pinned: false,
  sourceApp: "/usr/bin/xclip",
  firstCopiedAt: 1000,
  lastCopiedAt: 2000,
  copyCount: 1,
  byteSize: 5,
  width: null,
  height: null,
  thumb: null,
};

describe("sameEntry", () => {
  it("a fresh answer of the same entry reads the same", () => {
    expect(sameEntry(ENTRY, { ...ENTRY })).toBe(true);
  });

  // A field the comparison missed would leave its row drawn with the old value.
  it.each([
    ["another id", { id: 8 }],
    ["another kind", { kind: "files" }],
    ["another preview", { preview: "hello!" }],
    ["another length", { chars: 6 }],
    ["pinned", { pinned: true }],
    ["another source", { sourceApp: null }],
    ["another first copy", { firstCopiedAt: 1001 }],
    ["copied again", { lastCopiedAt: 2001 }],
    ["another count", { copyCount: 2 }],
    ["another size", { byteSize: 6 }],
    ["a width", { width: 1 }],
    ["a height", { height: 1 }],
    ["a thumbnail", { thumb: "data:image/png;base64,AA==" }],
  ])("%s differs", (_name, change) => {
    expect(sameEntry(ENTRY, { ...ENTRY, ...change })).toBe(false);
  });
});
