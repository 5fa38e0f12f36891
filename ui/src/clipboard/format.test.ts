import { describe, expect, it } from "vitest";
import { fileIconFor, oneLine, remaining, safeThumb, sizeText, splitPath, tileFor } from "./format";
import type { ClipEntry } from "./records";

const MIN = 60_000;

function entry(fields: Partial<ClipEntry>): ClipEntry {
  return {
    id: 1,
    kind: "text",
    preview: "",
    chars: 0,
    pinned: false,
    sourceApp: null,
    firstCopiedAt: 0,
    lastCopiedAt: 0,
    copyCount: 1,
    byteSize: 0,
    width: null,
    height: null,
    thumb: null,
    ...fields,
  };
}

const THUMB = "/clip-thumb/7/00ab.png";

describe("size text", () => {
  it.each([
    ["under a kilobyte in bytes", 1023, "1023 B"],
    ["a kilobyte and a half rounds to 2 KB", 1536, "2 KB"],
    ["just under a megabyte stays in KB", 1_048_575, "1024 KB"],
    ["a megabyte has one decimal", 1_048_576, "1.0 MB"],
    ["two and a half megabytes", 2_621_440, "2.5 MB"],
  ])("%s", (_name, bytes, text) => {
    expect(sizeText(bytes, "en-US-u-nu-latn")).toBe(text);
  });

  it("writes the decimal in the language's way", () => {
    expect(sizeText(2_621_440, "ru-RU-u-nu-latn")).toBe("2,5 MB");
  });
});

describe("time left of a pause", () => {
  it.each([
    ["89 minutes read one hour", 89 * MIN, { unit: "hours", n: 1 }],
    ["90 minutes read two hours, halves up", 90 * MIN, { unit: "hours", n: 2 }],
    ["60 minutes are an hour at once", 60 * MIN, { unit: "hours", n: 1 }],
    ["59 minutes stay minutes", 59 * MIN, { unit: "minutes", n: 59 }],
    ["30 seconds before the end read one minute", 30_000, { unit: "minutes", n: 1 }],
    ["a moment before the end is never zero", 10_000, { unit: "minutes", n: 1 }],
    ["a pause already over is never zero", -5 * MIN, { unit: "minutes", n: 1 }],
  ])("%s", (_name, left, expected) => {
    expect(remaining(1_700_000_000_000 + left, 1_700_000_000_000)).toEqual(expected);
  });
});

describe("file icons", () => {
  it.each([
    ["a PNG picture", "/home/u/shot.png", "photo"],
    ["an extension in capitals", "/home/u/IMG_1.JPEG", "photo"],
    ["an SVG drawing", "/srv/logo.svg", "photo"],
    ["a 7z archive", "/tmp/backup.7z", "archive"],
    ["a gzip tarball by its last extension", "/tmp/src.tar.gz", "archive"],
    ["a film", "/home/u/clip.webm", "film"],
    ["another file with a dot", "/home/u/notes.txt", "doc"],
    ["a name without a dot is a folder", "/home/u/Photos", "folder"],
    ["a dot in a folder's name only is still a folder", "/home/u/v1.2/build", "folder"],
  ])("%s", (_name, path, icon) => {
    expect(fileIconFor(path)).toBe(icon);
  });

  it("a Windows path's dot in a folder counts only when backslashes separate", () => {
    expect(fileIconFor("C:\\v1.2\\build", true)).toBe("folder");
    expect(fileIconFor("C:\\v1.2\\build", false)).toBe("doc");
  });
});

describe("file name and folder", () => {
  it.each([
    ["a plain path", "/home/u/notes.txt", false, { name: "notes.txt", folder: "/home/u" }],
    ["a file at the root keeps / as its folder", "/notes.txt", false, { name: "notes.txt", folder: "/" }],
    ["a trailing slash belongs to neither", "/home/u/Photos/", false, { name: "Photos", folder: "/home/u" }],
    ["the root alone", "/", false, { name: "/", folder: "/" }],
    ["a name alone has / as its folder", "notes.txt", false, { name: "notes.txt", folder: "/" }],
    ["backslashes are no separators off Windows", "C:\\Users\\a.txt", false, { name: "C:\\Users\\a.txt", folder: "/" }],
    ["on Windows backslashes separate", "C:\\Users\\u\\a.txt", true, { name: "a.txt", folder: "C:\\Users\\u" }],
    ["on Windows both separators count", "C:\\Users/u\\a.txt", true, { name: "a.txt", folder: "C:\\Users/u" }],
  ])("%s", (_name, path, windows, parts) => {
    expect(splitPath(path, windows)).toEqual(parts);
  });
});

describe("one-line text", () => {
  it.each([
    ["runs of white space become one blank and the ends go", "  a\n\n\tb  c ", "a b c"],
    ["160 characters stay whole", "x".repeat(160), "x".repeat(160)],
    ["161 characters are cut with an ellipsis", "x".repeat(161), `${"x".repeat(160)}…`],
    ["an emoji across the 160th code unit is kept whole", `${"x".repeat(159)}😀😀`, `${"x".repeat(159)}😀…`],
    ["160 emoji are 320 code units and stay whole", "😀".repeat(160), "😀".repeat(160)],
    ["161 emoji are cut after the 160th", "😀".repeat(161), `${"😀".repeat(160)}…`],
    ["an emoji with its skin tone is not split from it", `${"x".repeat(159)}👍🏽y`, `${"x".repeat(159)}…`],
    ["a letter keeps its combining accent", `${"x".repeat(159)}e\u0301y`, `${"x".repeat(159)}…`],
  ])("%s", (_name, preview, text) => {
    expect(oneLine(preview)).toBe(text);
  });
});

describe("leading tile", () => {
  it.each([
    ["a web address alone is a link", entry({ preview: "https://example.org/a?b=1" }), { icon: "link" }],
    [
      "a web address with a second line is text",
      entry({ preview: "https://example.org\nsee above" }),
      { icon: "text" },
    ],
    ["a command after blanks is a terminal", entry({ preview: "  git status" }), { icon: "terminal" }],
    ["a dollar prompt is a terminal", entry({ preview: "$ make test" }), { icon: "terminal" }],
    ["python3 is a command word", entry({ preview: "python3 -m venv .venv" }), { icon: "terminal" }],
    ["a capital Git is text", entry({ preview: "Git status" }), { icon: "text" }],
    ["a command word without its blank is text", entry({ preview: "gitk" }), { icon: "text" }],
    ["a command on two lines is text", entry({ preview: "git add .\ngit commit" }), { icon: "text" }],
    ["a picture with a thumbnail is the picture", entry({ kind: "image", thumb: THUMB }), { thumb: THUMB }],
    ["a picture without one is the photo icon", entry({ kind: "image" }), { icon: "photo" }],
    [
      "a picture whose thumbnail is not the program's own is the photo icon",
      entry({ kind: "image", thumb: "javascript:alert(1)" }),
      { icon: "photo" },
    ],
    [
      "a pinned picture is the star",
      entry({ kind: "image", thumb: THUMB, pinned: true }),
      { icon: "starFill", pinned: true },
    ],
    ["files take the first path's icon", entry({ kind: "files", preview: "/a/b.zip\n/a/c.txt" }), { icon: "archive" }],
  ])("%s", (_name, clip, tile) => {
    expect(tileFor(clip)).toEqual(tile);
  });
});

describe("thumbnails", () => {
  it.each([
    ["an address of the program's thumbnails is used", THUMB, THUMB],
    ["a PNG data URL is not", "data:image/png;base64,iVBORw0KGgo=", null],
    ["another path of the origin is not", "/index.html", null],
    ["a thumbnail address of another origin is not", "https://example.org/clip-thumb/7/ab.png", null],
    ["a web address is not", "https://example.org/a.png", null],
    ["no thumbnail", null, null],
  ])("%s", (_name, thumb, used) => {
    expect(safeThumb(thumb)).toBe(used);
  });
});
