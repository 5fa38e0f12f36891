// Equal spans of two texts and where a place in one is in the other: how an edit inside one
// block is put into the block's stored text, so that even the block the user typed into keeps
// its own forms (escapes, star bullets, underscores) outside the characters they changed.

// Pairs of equal spans of two texts, in order: a[aFrom, aFrom + length) equals b[bFrom, ...);
// the first and the last are the empty spans at the texts' starts and ends.
export interface Equal {
  aFrom: number;
  bFrom: number;
  length: number;
}

// The equal spans of two texts by Myers' difference, or null when they differ in more than
// `limit` characters (the work grows with the square of that number).
export function equalSpans(a: string, b: string, limit: number): Equal[] | null {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, limit);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x =
        k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a.charCodeAt(x) === b.charCodeAt(y)) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  // Walk back through the kept rounds (each holds the ends reached before it), collecting the
  // diagonal runs between the single steps.
  const spans: Equal[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const before = trace[d];
    const k = x - y;
    const down = k === -d || (k !== d && before[offset + k - 1] < before[offset + k + 1]);
    const prevK = down ? k + 1 : k - 1;
    const prevX = before[offset + prevK];
    const prevY = prevX - prevK;
    const startX = down ? prevX : prevX + 1;
    if (x > startX) spans.push({ aFrom: startX, bFrom: startX - k, length: x - startX });
    x = prevX;
    y = prevY;
  }
  if (x > 0) spans.push({ aFrom: 0, bFrom: 0, length: x });
  // The two ends of the texts are places of each other whatever stands before or after them.
  spans.push({ aFrom: 0, bFrom: 0, length: 0 });
  spans.reverse();
  spans.push({ aFrom: n, bFrom: m, length: 0 });
  return spans;
}

// Where a place between two characters of `a` is in `b`: only a place inside or at either end
// of an equal span has one.
function placeIn(spans: readonly Equal[], at: number): number | null {
  for (const span of spans) {
    if (at >= span.aFrom && at <= span.aFrom + span.length) return span.bFrom + (at - span.aFrom);
  }
  return null;
}

// The longest common start and end of two texts, the end not reaching into the start.
function commonEnds(a: string, b: string): [number, number] {
  const shorter = Math.min(a.length, b.length);
  let start = 0;
  while (start < shorter && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (end < shorter - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  return [start, end];
}

// How far the editor's form of a body may differ from the stored text for its edits to be
// placed into that text; beyond it the editor's own form is written.

// `stored` is a text, `opened` the editor's form of it and `now` the editor's form after an
// edit: the stored text with the edited span put in at its place, or null when there is no such
// place (the forms differ in more than `limit` characters, or the edit reaches where they differ).
export function placeEdit(stored: string, opened: string, now: string, limit: number): string | null {
  if (stored === opened) return now;
  const spans = equalSpans(opened, stored, limit);
  if (spans === null) return null;
  const [start, end] = commonEnds(opened, now);
  const from = placeIn(spans, start);
  const to = placeIn(spans, opened.length - end);
  if (from === null || to === null || to < from) return null;
  return stored.slice(0, from) + now.slice(start, now.length - end) + stored.slice(to);
}
