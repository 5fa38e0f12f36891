import { describe, expect, it } from "vitest";
import { markdownTable } from "./pasted_tables";

describe("a pasted table as Markdown", () => {
  it.each([
    [
      "a head and a row",
      [
        ["Name", "Qty"],
        ["milk", "2"],
      ],
      "| Name | Qty |\n| --- | --- |\n| milk | 2 |",
    ],
    [
      "a short row is filled out to the widest",
      [["a", "b", "c"], ["d"]],
      "| a | b | c |\n| --- | --- | --- |\n| d |  |  |",
    ],
    ["a pipe and a backslash in a cell are escaped", [["a|b", "c\\d"]], "| a\\|b | c\\\\d |\n| --- | --- |"],
    ["line breaks and runs of blanks in a cell become one blank", [["  two\n lines\t "]], "| two lines |\n| --- |"],
    ["no cells is no table", [[], []], ""],
    ["no rows is no table", [], ""],
  ])("%s", (_name, rows, markdown) => {
    expect(markdownTable(rows)).toBe(markdown);
  });
});
