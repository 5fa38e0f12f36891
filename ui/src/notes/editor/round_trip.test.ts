// @vitest-environment jsdom
// The note editor's round trip on CommonMark's own examples and on developers'
// notes: opened, edited, written; every block the edits did not touch must come back byte for
// byte, and a body written once must be written the same when opened and saved again.
import { Editor } from "@tiptap/core";
import { EditorState, Selection } from "@tiptap/pm/state";
import { createRequire } from "node:module";
import { afterAll, describe, expect, it } from "vitest";
import { fitsSchema, noteEditorExtensions, type BodyReading } from "./extensions";
import { DEVELOPER_NOTES } from "./fixtures/developer_notes";
import { openBody, sourceKeeper, type OpenedBody } from "./keep_source";

afterAll(() => editor.destroy());

interface Example {
  markdown: string;
  section: string;
  number: number;
}
// CommonMark's examples write tabs as arrows.
const EXAMPLES = (createRequire(import.meta.url)("commonmark-spec") as { tests: Example[] }).tests.map((example) => ({
  ...example,
  markdown: example.markdown.replace(/→/g, "\t"),
}));

// One editor gives the schema and the Markdown manager; the bodies are documents of its schema,
// edited as the view would, through transactions.
const reading: BodyReading = { stored: "", opened: null };
const editor = new Editor({
  element: document.createElement("div"),
  extensions: noteEditorExtensions("Write your note…", reading),
});
const manager = editor.markdown;
if (!manager) throw new Error("no Markdown manager");

interface Opened {
  body: OpenedBody;
  state: EditorState;
  write: () => string;
}

function open(stored: string): Opened {
  const body = openBody(manager!, stored, (block) => fitsSchema(editor.schema, block));
  const doc = editor.schema.nodeFromJSON({
    type: "doc",
    content: body.content.length > 0 ? body.content : [{ type: "paragraph" }],
  });
  doc.check();
  const keeper = sourceKeeper(manager!, stored, body, doc);
  const opened: Opened = { body, state: EditorState.create({ doc }), write: () => keeper.write(opened.state.doc) };
  return opened;
}

// Types a letter at the end of the last text and, unless `once`, one at the start of the first.
// Answers the blocks typed into.
function edit(opened: Opened, once: boolean): number[] {
  const doc = opened.state.doc;
  const last = Selection.findFrom(doc.resolve(doc.content.size), -1, true);
  const first = Selection.findFrom(doc.resolve(0), 1, true);
  const typed: number[] = [];
  const type = (text: string, at: number) => {
    typed.push(opened.state.doc.resolve(at).index(0));
    opened.state = opened.state.apply(opened.state.tr.insertText(text, at));
  };
  if (last) type("Y", last.from);
  if (!once && first) type("X", first.from);
  return typed;
}

// The stored text of the runs of blocks that no edit typed into, before, between and after the
// blocks typed into, each of which the written body must hold as it stands.
function untouched(stored: string, body: OpenedBody, typed: number[]): string[] {
  if (typed.length === 0) return [stored.replace(/\s+$/, "")];
  const pieces = (body.pieces ?? []).filter((piece) => !piece.blankLines);
  const runs: string[] = [];
  let run: typeof pieces = [];
  const close = () => {
    if (run.length > 0) runs.push(stored.slice(run[0].from, run[run.length - 1].to));
    run = [];
  };
  for (const piece of pieces) {
    const hit = typed.some((block) => block >= piece.first && block < piece.first + piece.count);
    if (hit) close();
    else run.push(piece);
  }
  close();
  return runs;
}

interface Tally {
  bodies: number;
  unopened: string[];
  oneEdit: string[];
  twoEdits: string[];
  twiceUnchanged: string[];
}

function tryAll(named: [string, string][]): Tally {
  const tally: Tally = { bodies: 0, unopened: [], oneEdit: [], twoEdits: [], twiceUnchanged: [] };
  for (const [name, stored] of named) {
    tally.bodies++;
    let unchanged: Opened;
    try {
      unchanged = open(stored);
    } catch (error) {
      tally.unopened.push(`${name}: ${String(error)}`);
      continue;
    }
    if (unchanged.body.pieces === null) tally.unopened.push(name);
    // Opened and written without an edit: the stored text, but for its trailing blank lines.
    if (unchanged.write().replace(/\s+$/, "") !== stored.replace(/\s+$/, "")) tally.oneEdit.push(`${name} (no edit)`);

    // A body of CR LF lines is placed in its text with LF alone, and written with CR LF lines.
    const crlf = stored.includes("\r\n");
    const lines = (text: string) => (crlf ? text.replace(/\r\n/g, "\n") : text);
    for (const once of [true, false]) {
      const opened = open(stored);
      const typed = edit(opened, once);
      const written = opened.write();
      const kept = untouched(lines(stored), opened.body, typed).every((run) => lines(written).includes(run));
      if (!kept || (crlf && /(^|[^\r])\n/.test(written))) (once ? tally.oneEdit : tally.twoEdits).push(name);
      if (!once) {
        const again = open(written);
        if (again.write() !== written) tally.twiceUnchanged.push(name);
      }
    }
  }
  return tally;
}

function figures(what: string, tally: Tally): string {
  const of = (failed: string[]) => `${tally.bodies - failed.length} of ${tally.bodies}`;
  return (
    `${what}: untouched blocks kept after one edit ${of(tally.oneEdit)}, after two edits ${of(tally.twoEdits)}; ` +
    `written the same when saved again ${of(tally.twiceUnchanged)}`
  );
}

describe("the round trip of a body through the editor", () => {
  it.each([
    [
      "CommonMark's examples",
      EXAMPLES.map((e): [string, string] => [`example ${e.number} (${e.section})`, e.markdown]),
    ],
    ["developers' notes", DEVELOPER_NOTES.map((note, i): [string, string] => [`note ${i + 1}`, note])],
    [
      "developers' notes with CR LF line endings",
      DEVELOPER_NOTES.map((note, i): [string, string] => [`note ${i + 1}`, note.replace(/\r?\n/g, "\r\n")]),
    ],
  ])("%s keep every block the edits did not touch", (what, named) => {
    const tally = tryAll(named);
    console.log(figures(what, tally));
    expect(tally.unopened).toEqual([]);
    expect(tally.oneEdit).toEqual([]);
    expect(tally.twoEdits).toEqual([]);
    expect(tally.twiceUnchanged).toEqual([]);
  });
});
