// Release notes from a changelog section or an update offer, read line by line: group
// headings, list entries and paragraphs. Everything is shown as text; links keep their text
// alone and `code` spans are the only other markup understood.
import { Fragment, type ReactNode } from "react";

export type Block =
  { kind: "heading"; text: string } | { kind: "list"; items: string[] } | { kind: "paragraph"; text: string };

export function parseReleaseNotes(text: string): Block[] {
  const blocks: Block[] = [];
  let list: string[] | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trimEnd();
    if (line.trim() === "") continue;
    if (line.startsWith("### ")) {
      list = null;
      blocks.push({ kind: "heading", text: line.slice(4) });
    } else if (line.startsWith("- ")) {
      if (!list) {
        list = [];
        blocks.push({ kind: "list", items: list });
      }
      list.push(line.slice(2));
    } else {
      list = null;
      blocks.push({ kind: "paragraph", text: line });
    }
  }
  return blocks;
}

const INLINE = /\[([^\]]*)\]\(([^)]*)\)|`([^`]+)`/g;

export function inline(text: string): ReactNode[] {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(INLINE)) {
    const index = match.index ?? 0;
    if (index > at) parts.push(text.slice(at, index));
    if (match[3] !== undefined) parts.push(<code key={index}>{match[3]}</code>);
    else parts.push(<Fragment key={index}>{match[1]}</Fragment>);
    at = index + match[0].length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

export function ReleaseNotes({ text }: { text: string }) {
  return (
    <div className="release-notes">
      {parseReleaseNotes(text).map((block, i) => {
        if (block.kind === "heading") return <h4 key={i}>{inline(block.text)}</h4>;
        if (block.kind === "paragraph") return <p key={i}>{inline(block.text)}</p>;
        return (
          <ul key={i}>
            {block.items.map((item, j) => (
              <li key={j}>{inline(item)}</li>
            ))}
          </ul>
        );
      })}
    </div>
  );
}
