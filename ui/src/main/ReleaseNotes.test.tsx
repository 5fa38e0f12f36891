import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { parseReleaseNotes, ReleaseNotes } from "./ReleaseNotes";

describe("release notes", () => {
  it("groups, list entries across a blank line, and a paragraph that ends the list", () => {
    expect(parseReleaseNotes("### New\n- A\n\n- B\nPlain line")).toEqual([
      { kind: "heading", text: "New" },
      { kind: "list", items: ["A", "B"] },
      { kind: "paragraph", text: "Plain line" },
    ]);
  });

  it("a heading or a paragraph ends a list, and the next entry starts a new one", () => {
    expect(parseReleaseNotes("- A\r\n### Fixed   \r\n- B\r\nText\r\n- C")).toEqual([
      { kind: "list", items: ["A"] },
      { kind: "heading", text: "Fixed" },
      { kind: "list", items: ["B"] },
      { kind: "paragraph", text: "Text" },
      { kind: "list", items: ["C"] },
    ]);
  });

  it.each([
    ["a link shows its text alone", "- See [the guide](https://example.org/guide)", "<li>See the guide</li>"],
    [
      "a backtick span is inline code",
      "- Run `corvantis toggle notes` now",
      "<li>Run <code>corvantis toggle notes</code> now</li>",
    ],
    [
      "markup in the text is shown as text",
      "<img src=x onerror=alert(1)> **bold**",
      "<p>&lt;img src=x onerror=alert(1)&gt; **bold**</p>",
    ],
    ["a lone backtick stays", "a ` b", "<p>a ` b</p>"],
  ])("%s", (_name, text, html) => {
    expect(renderToStaticMarkup(<ReleaseNotes text={text} />)).toContain(html);
  });

  it("sits in one release-notes block", () => {
    expect(renderToStaticMarkup(<ReleaseNotes text={"### New\n- A"} />)).toBe(
      '<div class="release-notes"><h4>New</h4><ul><li>A</li></ul></div>',
    );
  });
});
