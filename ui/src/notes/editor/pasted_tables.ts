// A table pasted from a web page or a spreadsheet. The body has no table of its own to put it
// in, and read as HTML its cells ran together into one line ("NameQtymilk2"); it is kept as a
// Markdown table instead, shown as its source like a table the body already held.

import { Slice } from "@tiptap/pm/model";

const MARKDOWN_SOURCE = "data-markdown-source";

// The rows of cell texts as a Markdown table: its first row as the head, every cell on one line
// with its pipes and backslashes escaped, every row as wide as the widest. Empty without cells.
export function markdownTable(rows: readonly (readonly string[])[]): string {
  const width = Math.max(0, ...rows.map((row) => row.length));
  if (width === 0) return "";
  const cell = (text: string) => text.replace(/\s+/g, " ").trim().replace(/\\/g, "\\\\").replace(/\|/g, "\\|");
  const line = (cells: readonly string[]) =>
    `| ${Array.from({ length: width }, (_, i) => cell(cells[i] ?? "")).join(" | ")} |`;
  const [head, ...body] = rows;
  return [line(head), line(Array<string>(width).fill("---")), ...body.map(line)].join("\n");
}

// The pasted HTML with each outermost table made a block of Markdown source; other HTML as it
// came. A table nested in a cell gives that cell its text.
export function withTablesAsMarkdown(html: string): string {
  if (!/<table[\s>]/i.test(html)) return html;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const tables = [...doc.querySelectorAll("table")].filter((table) => !table.parentElement?.closest("table"));
  for (const table of tables) {
    const rows = [...table.rows].map((row) => [...row.cells].map((cell) => cell.textContent ?? ""));
    const markdown = markdownTable(rows);
    if (markdown === "") {
      table.remove();
      continue;
    }
    const block = doc.createElement("pre");
    block.setAttribute(MARKDOWN_SOURCE, "");
    block.textContent = markdown;
    table.replaceWith(block);
  }
  return doc.body.innerHTML;
}

// A paste that begins or ends with such a block keeps it a block of its own: an open paste would
// pour the block's text into the paragraph at the caret.
export function tablesKeptAsBlocks(slice: Slice): Slice {
  const ends = [slice.content.firstChild, slice.content.lastChild];
  if (!ends.some((node) => node?.type.name === "markdownSource")) return slice;
  return new Slice(slice.content, 0, 0);
}
