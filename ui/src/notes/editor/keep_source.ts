// A changed body written back with every block the user did not edit exactly as it was stored.
// The editor writes its own Markdown form (dash bullets, escapes, character references decoded),
// so writing the whole document at the first key typed would change every block of the body.
// The stored text is read block by block instead: each top-level block of the document knows
// the span of the stored text it was read from, and a block still in the document, untouched,
// is written as that span; only the blocks the user changed are written in the editor's form.
// A block whose editor form would mean something else than its text (a fence of four
// backticks, raw HTML, a link title, a character reference) is shown as its Markdown source,
// which the user edits as text.
import type { JSONContent, MarkdownToken } from "@tiptap/core";
import { extractAbsorbedBlankLines, type MarkdownManager } from "@tiptap/markdown";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Marked } from "marked";
import { placeEdit } from "./text_spans";

// The blocks one top-level piece of the stored text was read as, and where that piece stands.
interface Piece {
  // The piece's span of the stored text, without its trailing line breaks.
  from: number;
  to: number;
  // Its blocks: first index in the document, and how many (a list of mixed bullets and
  // checklist items gives more than one).
  first: number;
  count: number;
  // Empty paragraphs the reader makes of extra blank lines: they have no text of their own.
  blankLines: boolean;
}

export interface OpenedBody {
  // The document's blocks as read.
  content: JSONContent[];
  // Where each of them came from; null when the stored text could not be followed piece by
  // piece (then the editor's form of the whole body is written).
  pieces: Piece[] | null;
  // The stored text ends its lines with CR LF throughout: it was read, and its pieces are
  // placed, with LF alone, which is how the reader sees any text, and it is written back so.
  crlf?: boolean;
}

// Every line break of the text is CR LF (and it has one at least).
function endsLinesWithCrlf(text: string): boolean {
  return text.includes("\r\n") && !/\r(?!\n)|(^|[^\r])\n/.test(text);
}
const lfOf = (text: string) => text.replace(/\r\n/g, "\n");
const crlfOf = (text: string) => text.replace(/\n/g, "\r\n");

// What of the kit's Markdown manager this needs: its writer, and its reader taken apart, the
// lexer with the kit's block readers and the step from tokens to blocks. The manager types those
// two as its own; they are what its parse runs, one after the other (the tests compare the
// document read piece by piece with the kit's own reading of the whole).
export interface Manager {
  serialize: MarkdownManager["serialize"];
}
interface TokenReader {
  parse(markdown: string): JSONContent;
  createLexer(): { lex(src: string): MarkdownToken[] };
  parseTokens(tokens: MarkdownToken[], implicitEmptyParagraphs: boolean): JSONContent[];
}
const readerOf = (manager: Manager) => manager as unknown as TokenReader;

// Meaning is compared through a renderer of its own, with the reader's defaults.
const renderer = new Marked();

// The HTML a piece of Markdown means, apart from what the editor does not model: paragraph tags
// (a loose list written tight) and blanks between tags and at line ends outside code.
function meaning(markdown: string): string {
  const html = renderer.parse(markdown, { async: false });
  return html
    .split(/(<pre>[\s\S]*?<\/pre>)/)
    .map((part, i) =>
      i % 2 === 1
        ? part
        : part
            .replace(/<\/?p>/g, "")
            .replace(/\s*(<[^>]+>)\s*/g, "$1")
            .replace(/\s+/g, " "),
    )
    .join("")
    .trim();
}

export function withoutTrailingBreaks(text: string): string {
  return text.replace(/\n+$/, "");
}

function writeBlocks(manager: Manager, content: JSONContent[]): string {
  return withoutTrailingBreaks(manager.serialize({ type: "doc", content }));
}

// Prose, headings and lists of words and emphasis alone mean in the editor's form what they
// say; only other blocks are written and compared, which costs as much again as reading them.
// Outside: what the writer escapes or spells its own way (code, references, HTML, links and
// pictures, tables, strikethrough, underline, bare addresses), tabs, and lines indented as far
// as code.
const PLAIN_KINDS = new Set(["paragraph", "heading", "list", "hr"]);
const NOT_PLAIN = /[`\\&<>[\]!|~+:\t]|www\.|^ {4}/m;

function isPlain(token: MarkdownToken, raw: string): boolean {
  return PLAIN_KINDS.has(token.type ?? "") && !NOT_PLAIN.test(raw);
}

// A paragraph that holds nothing but a no-break space is the editor's own empty paragraph.
function isNoBreakSpaceParagraph(raw: string, nodes: JSONContent[]): boolean {
  return nodes.length === 1 && nodes[0].type === "paragraph" && /^(&nbsp;|\u00a0)$/.test(raw.trim());
}

function sourceBlock(source: string): JSONContent {
  return source === ""
    ? { type: "markdownSource" }
    : { type: "markdownSource", content: [{ type: "text", text: source }] };
}

// The stored body read piece by piece, the same document the kit's reader makes of it but for
// the blocks shown as their source: those whose editor form means something else, and those the
// kit reads into blocks the schema does not allow (`fits` tells), which the editor could not
// edit.
export function openBody(
  manager: Manager,
  storedText: string,
  fits: (block: JSONContent) => boolean = () => true,
): OpenedBody {
  const crlf = endsLinesWithCrlf(storedText);
  const stored = crlf ? lfOf(storedText) : storedText;
  const reader = readerOf(manager);
  const tokens = extractAbsorbedBlankLines(reader.createLexer().lex(stored));
  const content: JSONContent[] = [];
  const pieces: Piece[] | null = [];
  let placed = true;
  let at = 0;
  const solid = tokens.map((token) => token.type !== "space");
  const firstSolid = solid.indexOf(true);
  const lastSolid = solid.lastIndexOf(true);
  tokens.forEach((token, index) => {
    const raw = token.raw ?? "";
    // The reader leaves out what changes nothing (a link definition given twice): that text
    // goes with the piece before it.
    const from = stored.startsWith(raw, at) ? at : stored.indexOf(raw, at);
    if (from < 0) placed = false;
    else {
      const previous = pieces[pieces.length - 1];
      if (from > at && previous) previous.to = from - (/\n*$/.exec(stored.slice(previous.to, from))?.[0].length ?? 0);
      at = from + raw.length;
    }
    let nodes: JSONContent[];
    if (token.type === "space") {
      // The kit's reader: blank lines beyond one separator between two blocks, or any at either
      // end of the body, are empty paragraphs.
      const separators = (raw.match(/\n\n/g) ?? []).length;
      const between = firstSolid >= 0 && firstSolid < index && lastSolid > index;
      const count = Math.max(separators - (between ? 1 : 0), 0);
      nodes = Array.from({ length: count }, () => ({ type: "paragraph", content: [] }));
    } else {
      nodes = reader.parseTokens([token], true);
      const text = withoutTrailingBreaks(raw);
      const kept = nodes.length > 0 && nodes.every((node) => node.type === "markdownSource");
      // The kit reads some blocks as nothing (a fence indented by a blank or more).
      if (!kept && nodes.length === 0) nodes = [sourceBlock(text)];
      else if (!kept && !isPlain(token, text) && !isNoBreakSpaceParagraph(text, nodes)) {
        const written = writeBlocks(manager, nodes);
        if (written !== text && meaning(written) !== meaning(text)) nodes = [sourceBlock(text)];
      }
    }
    if (nodes.length === 0) return;
    pieces.push({
      from: Math.max(from, 0),
      to: Math.max(from, 0) + withoutTrailingBreaks(raw).length,
      first: content.length,
      count: nodes.length,
      blankLines: token.type === "space",
    });
    content.push(...nodes);
  });
  // Blocks the schema does not allow (a picture inside a paragraph, emphasis in emphasis) are
  // looked for one piece at a time only when the whole document does not fit, which is rare.
  if (!fits({ type: "doc", content })) {
    for (let p = pieces.length - 1; p >= 0; p--) {
      const piece = pieces[p];
      if (content.slice(piece.first, piece.first + piece.count).every(fits)) continue;
      content.splice(piece.first, piece.count, sourceBlock(stored.slice(piece.from, piece.to)));
      const shift = piece.count - 1;
      piece.count = 1;
      for (let q = p + 1; q < pieces.length; q++) pieces[q].first -= shift;
    }
  }
  const last = pieces[pieces.length - 1];
  if (last && at < stored.length) last.to = Math.max(last.to, withoutTrailingBreaks(stored).length);
  // Text the reader changed before reading it (carriage returns but for CR LF throughout)
  // cannot be placed.
  return { content, pieces: placed ? pieces : null, ...(crlf ? { crlf } : {}) };
}

// How far the editor's form of a block may differ from its stored text for an edit to be placed
// into that text (the work grows with the square of it).
const MOST_DIFFERENCES = 400;

export interface SourceKeeper {
  // The body to store for the document `now`.
  write(now: ProseMirrorNode): string;
}

// `opened` is the document as it was opened from `stored` by openBody (with `body` its result).
export function sourceKeeper(
  manager: Manager,
  storedText: string,
  body: OpenedBody,
  opened: ProseMirrorNode,
): SourceKeeper {
  const keeper = linesKeeper(manager, body.crlf ? lfOf(storedText) : storedText, body, opened);
  return body.crlf ? { write: (now) => crlfOf(keeper.write(now)) } : keeper;
}

function linesKeeper(manager: Manager, stored: string, body: OpenedBody, opened: ProseMirrorNode): SourceKeeper {
  const pieces = body.pieces;
  const editorForm = (now: ProseMirrorNode) => writeBlocks(manager, now.toJSON().content ?? []);
  const openedBlocks: ProseMirrorNode[] = [];
  opened.forEach((block) => openedBlocks.push(block));
  // The kit may have added its empty paragraph after the last block already: it is none of the
  // stored body's.
  const added = openedBlocks[openedBlocks.length - 1];
  if (openedBlocks.length === body.content.length + 1 && added.type.name === "paragraph" && added.content.size === 0)
    openedBlocks.pop();
  if (pieces === null || openedBlocks.length !== body.content.length) return { write: editorForm };
  const index = new Map(openedBlocks.map((block, i) => [block, i]));
  const pieceOf = new Int32Array(openedBlocks.length);
  pieces.forEach((piece, p) => pieceOf.fill(p, piece.first, piece.first + piece.count));

  // The stored text of a one-block piece with an edit of its block put in, when the edit has a
  // place there and the text so made reads as the edited block.
  const openedForms = new Map<number, string>();
  const editOfPiece = (j: number, block: ProseMirrorNode): string | null => {
    const piece = pieces[pieceOf[j]];
    if (piece.count !== 1 || piece.blankLines || openedBlocks[j].type.name === "markdownSource") return null;
    let opened = openedForms.get(j);
    if (opened === undefined) {
      opened = writeBlocks(manager, [openedBlocks[j].toJSON() as JSONContent]);
      openedForms.set(j, opened);
    }
    const now = writeBlocks(manager, [block.toJSON() as JSONContent]);
    const placed = placeEdit(stored.slice(piece.from, piece.to), opened, now, MOST_DIFFERENCES);
    if (placed === null) return null;
    return writeBlocks(manager, readerOf(manager).parse(placed).content ?? []) === now ? placed : null;
  };

  return {
    write(now) {
      const blocks: ProseMirrorNode[] = [];
      now.forEach((block) => blocks.push(block));
      // Which opened block each block of now is: the same at the start and at the end (an edit
      // undone makes equal blocks again), and else the very same block.
      const match = new Int32Array(blocks.length).fill(-1);
      let start = 0;
      while (start < blocks.length && start < openedBlocks.length && blocks[start].eq(openedBlocks[start])) {
        match[start] = start;
        start++;
      }
      let end = 0;
      while (
        end < blocks.length - start &&
        end < openedBlocks.length - start &&
        blocks[blocks.length - 1 - end].eq(openedBlocks[openedBlocks.length - 1 - end])
      ) {
        match[blocks.length - 1 - end] = openedBlocks.length - 1 - end;
        end++;
      }
      // The very same block object is a block nobody changed, wherever it went (a block moved).
      for (let i = start; i < blocks.length - end; i++) match[i] = index.get(blocks[i]) ?? -1;

      // A changed block in the place of one opened block, between the same untouched blocks
      // (the block typed into), is that block edited.
      const editedFrom = new Int32Array(blocks.length).fill(-1);
      for (let i = 0, before = -1; i < blocks.length;) {
        if (match[i] >= 0) {
          before = match[i++];
          continue;
        }
        let next = i;
        while (next < blocks.length && match[next] < 0) next++;
        const after = next < blocks.length ? match[next] : openedBlocks.length;
        // Empty paragraphs after the changed blocks are new ones (the kit's trailing paragraph).
        let last = next;
        const isEmpty = (block: ProseMirrorNode) => block.type.name === "paragraph" && block.content.size === 0;
        while (last > i && after - before - 1 < last - i && isEmpty(blocks[last - 1])) last--;
        if (after - before - 1 === last - i) for (let k = i; k < last; k++) editedFrom[k] = before + 1 + (k - i);
        i = next;
      }

      // Units in order: a stored piece whose blocks all stand untouched together, or a block of
      // the editor's own (with the opened block it is an edit of, if any).
      type Unit = { piece: number } | { block: ProseMirrorNode; from: number };
      const units: Unit[] = [];
      for (let i = 0; i < blocks.length;) {
        const j = match[i];
        const piece = j >= 0 ? pieces[pieceOf[j]] : undefined;
        if (piece !== undefined && piece.first === j) {
          let whole = true;
          for (let k = 1; k < piece.count && whole; k++) whole = match[i + k] === j + k;
          if (whole) {
            units.push({ piece: pieceOf[j] });
            i += piece.count;
            continue;
          }
        }
        units.push({ block: blocks[i], from: editedFrom[i] });
        i++;
      }

      // Runs of stored pieces that followed each other are written as the stored text from the
      // first to the last, blank lines and all; blank-line paragraphs at either end of a run
      // have no text to stand for them and are written with the editor's blocks. The editor
      // writes its blocks one empty line apart and an empty paragraph as nothing (as a no-break
      // space after another), so each empty paragraph is a part of its own: its neighbours
      // would drop it at their end.
      const parts: string[] = [];
      let own: JSONContent[] = [];
      let afterEmpty = false;
      const flushOwn = () => {
        if (own.length > 0) parts.push(writeBlocks(manager, own));
        own = [];
      };
      const ownBlock = (block: JSONContent) => {
        const empty = block.type === "paragraph" && !block.content?.length;
        if (!empty) {
          own.push(block);
          afterEmpty = false;
          return;
        }
        flushOwn();
        parts.push(afterEmpty ? "&nbsp;" : "");
        afterEmpty = true;
      };
      for (let u = 0; u < units.length;) {
        const unit = units[u];
        if ("block" in unit) {
          const edited = unit.from >= 0 ? editOfPiece(unit.from, unit.block) : null;
          if (edited === null) ownBlock(unit.block.toJSON() as JSONContent);
          else {
            flushOwn();
            parts.push(edited);
            afterEmpty = false;
          }
          u++;
          continue;
        }
        let v = u;
        while (v + 1 < units.length) {
          const next = units[v + 1];
          if (!("piece" in next) || next.piece !== (units[v] as { piece: number }).piece + 1) break;
          v++;
        }
        let first = unit.piece;
        let lastPiece = (units[v] as { piece: number }).piece;
        const blankAt = (p: number) => pieces[p].blankLines;
        const leading: number[] = [];
        while (first <= lastPiece && blankAt(first)) leading.push(first++);
        const trailing: number[] = [];
        while (lastPiece >= first && blankAt(lastPiece)) trailing.unshift(lastPiece--);
        const blankBlocks = (list: number[]) =>
          list.forEach((p) => {
            for (let k = 0; k < pieces[p].count; k++) ownBlock({ type: "paragraph", content: [] });
          });
        // A run that opens the body keeps its blank lines before it too.
        const atStart = parts.length === 0 && own.length === 0 && unit.piece === 0;
        if (atStart) first = 0;
        else blankBlocks(leading);
        if (first <= lastPiece) {
          flushOwn();
          parts.push(stored.slice(atStart ? 0 : pieces[first].from, pieces[lastPiece].to));
          afterEmpty = false;
        }
        blankBlocks(trailing);
        u = v + 1;
      }
      flushOwn();
      return withoutTrailingBreaks(parts.join("\n\n"));
    },
  };
}
