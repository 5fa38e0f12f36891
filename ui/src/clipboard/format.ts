// The pure rules of the clipboard screens: sizes, the time left of a pause, file names and
// icons, the popup's one-line text and its leading tile.
import type { IconName } from "../components/Icon";
import { oneDecimal } from "../format/formatters";
import type { ClipEntry } from "./records";

const KB = 1024;
const MB = 1024 * 1024;

export function sizeText(bytes: number, locale: string): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  return `${oneDecimal(locale, bytes / MB)} MB`;
}

// The time left of a timed pause, to the nearest minute and never below one; from an hour
// on in whole hours. Math.round takes halves up.
export type Remaining = { unit: "minutes" | "hours"; n: number };

export function remaining(untilMs: number, nowMs: number): Remaining {
  const minutes = Math.max(1, Math.round((untilMs - nowMs) / 60_000));
  return minutes >= 60 ? { unit: "hours", n: Math.round(minutes / 60) } : { unit: "minutes", n: minutes };
}

const ICON_BY_EXTENSION: Record<string, IconName> = {
  png: "photo",
  jpg: "photo",
  jpeg: "photo",
  gif: "photo",
  webp: "photo",
  svg: "photo",
  zip: "archive",
  gz: "archive",
  tar: "archive",
  rar: "archive",
  "7z": "archive",
  mp4: "film",
  mov: "film",
  mkv: "film",
  webm: "film",
};

function separatorsOf(windows: boolean): RegExp {
  return windows ? /[/\\]/ : /\//;
}

export interface PathParts {
  name: string;
  folder: string;
}

// The name is the last non-empty segment, the folder all before the separator ahead of it
// ("/" when that is empty); separators at the end are no part of either. Windows paths also
// split on "\".
export function splitPath(path: string, windows: boolean): PathParts {
  const separators = separatorsOf(windows);
  let end = path.length;
  while (end > 0 && separators.test(path[end - 1])) end--;
  if (end === 0) return { name: path, folder: "/" };
  let last = end - 1;
  while (last >= 0 && !separators.test(path[last])) last--;
  return { name: path.slice(last + 1, end), folder: last <= 0 ? "/" : path.slice(0, last) };
}

export function fileIconFor(path: string, windows = false): IconName {
  const dot = path.lastIndexOf(".");
  const extension = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  const known = ICON_BY_EXTENSION[extension];
  if (known) return known;
  return splitPath(path, windows).name.includes(".") ? "doc" : "folder";
}

export function pathsOf(entry: ClipEntry): string[] {
  return entry.preview.split(/\r?\n/).filter((line) => line !== "");
}

// In characters (code points), as the entry's own count is.
const ONE_LINE_LIMIT = 160;
const graphemes =
  typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

// The first `limit` code points of the text, less the start of a character drawn from several
// (an emoji with its skin tone, a flag, a letter and its accents), which would be drawn broken.
function headOf(text: string, limit: number): string {
  let end = 0;
  let points = 0;
  for (const point of text) {
    if (points === limit) break;
    end += point.length;
    points += 1;
  }
  if (graphemes === null) return text.slice(0, end);
  let cut = 0;
  for (const { index, segment } of graphemes.segment(text)) {
    if (index + segment.length > end) break;
    cut = index + segment.length;
  }
  return text.slice(0, cut);
}

export function oneLine(preview: string): string {
  const flat = preview.replace(/\s+/g, " ").trim();
  // Fewer code units than the limit are fewer code points too.
  if (flat.length <= ONE_LINE_LIMIT) return flat;
  const head = headOf(flat, ONE_LINE_LIMIT);
  return head.length === flat.length ? flat : `${head}…`;
}

// Only a thumbnail of the program's own origin is ever used as a picture source.
const THUMB_PATH = /^\/clip-thumb\/\d+\/[0-9a-f]+\.[a-z0-9]+$/;
export function safeThumb(thumb: string | null | undefined): string | null {
  return typeof thumb === "string" && THUMB_PATH.test(thumb) ? thumb : null;
}

const WEB_ADDRESS = /^https?:\/\/\S+$/;
const COMMAND_START =
  /^(\$ |sudo |ssh |git |docker |kubectl |npm |npx |pnpm |yarn |cargo |python3? |pip |make |curl |wget |apt |systemctl |cd |ls )/;

// The popup's leading tile: a picture, or the icon to draw.
export type Tile = { thumb: string } | { icon: IconName; pinned?: true };

export function tileFor(entry: ClipEntry, windows = false): Tile {
  if (entry.pinned) return { icon: "starFill", pinned: true };
  if (entry.kind === "image") {
    const thumb = safeThumb(entry.thumb);
    return thumb ? { thumb } : { icon: "photo" };
  }
  if (entry.kind === "files") return { icon: fileIconFor(pathsOf(entry)[0] ?? "", windows) };
  const text = entry.preview.trim();
  if (WEB_ADDRESS.test(text)) return { icon: "link" };
  if (!text.includes("\n") && COMMAND_START.test(text)) return { icon: "terminal" };
  return { icon: "text" };
}
