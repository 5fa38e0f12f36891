// The Markdown lexer's block rules, matched only where they can match.
// Each block rule is anchored at the start of the rest of the body and is tried at every block.
// JavaScriptCore's regular-expression JIT compiles few of them (counted groups, long
// alternations); its interpreter then tries an anchored pattern at every position of the rest
// of the body before it gives up, so reading a body takes time growing with its square: a
// 30 KiB note took some 380 ms in the web view against 12 ms in V8. The same patterns with the
// sticky flag are tried at the start alone, which is all that their anchor allows anyway.
// The setext heading's pattern backtracks slowly in that interpreter even on a short text; it
// is tried only when the first line break that ends a heading's text or the block is a heading
// underline.
import { Marked, type MarkedOptions, type TokensList } from "marked";

// The pattern asserts the start of the text in each of its top-level alternatives (and is not
// multi-line, where "^" also matches after a line break).
export function anchoredAtStart(pattern: RegExp): boolean {
  if (pattern.multiline || pattern.global || pattern.sticky) return false;
  const source = pattern.source;
  let depth = 0;
  let inClass = false;
  let atAlternativeStart = true;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (atAlternativeStart && depth === 0 && c !== "^") return false;
    atAlternativeStart = false;
    if (c === "\\") i++;
    else if (inClass) inClass = c !== "]";
    else if (c === "[") inClass = true;
    else if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "|" && depth === 0) atAlternativeStart = true;
  }
  return !atAlternativeStart;
}

// The same pattern, tried at the start of the text alone.
class AtStart extends RegExp {
  constructor(pattern: RegExp) {
    super(pattern.source, `${pattern.flags}y`);
  }
  exec(text: string): RegExpExecArray | null {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

// A setext heading's text runs to a line break followed by its underline (a line of "=" or "-"
// alone but for blanks); it cannot run past a line break followed by a blank line. The first
// line break that is one or the other tells whether the full pattern can match at all.
const FIRST_UNDERLINE_OR_BLANK_LINE = /\n(?: {0,3}(?:=+|-+) *(?:\n|$)|\s*?\n)/;

class SetextHeading extends AtStart {
  exec(text: string): RegExpExecArray | null {
    const first = FIRST_UNDERLINE_OR_BLANK_LINE.exec(text);
    if (first === null || /^\n\s*?\n/.test(first[0])) return null;
    return super.exec(text);
  }
}

type Rules = Record<string, unknown>;
type LexerClass = new (options?: MarkedOptions) => { lex(src: string): TokensList };
const anchoredCopies = new WeakMap<Rules, Rules>();

function anchoredBlockRules(block: Rules): Rules {
  let copy = anchoredCopies.get(block);
  if (copy === undefined) {
    copy = Object.fromEntries(
      Object.entries(block).map(([name, rule]) => {
        if (!(rule instanceof RegExp) || !anchoredAtStart(rule)) return [name, rule];
        return [name, name === "lheading" ? new SetextHeading(rule) : new AtStart(rule)];
      }),
    );
    anchoredCopies.set(block, copy);
  }
  return copy;
}

// A Markdown reader at the lexer's defaults whose lexers match the block rules at the start of
// the text alone.
export function anchoredMarked(): Marked {
  const reader = new Marked();
  const Base = reader.Lexer as unknown as LexerClass;
  class AnchoredLexer extends Base {
    constructor(options?: MarkedOptions) {
      super(options);
      const tokenizer = (this as unknown as { tokenizer: { rules: { block: Rules } } }).tokenizer;
      tokenizer.rules = { ...tokenizer.rules, block: anchoredBlockRules(tokenizer.rules.block) };
    }
  }
  reader.Lexer = AnchoredLexer as unknown as typeof reader.Lexer;
  reader.lexer = (src, options) => new AnchoredLexer((options ?? reader.defaults) as MarkedOptions).lex(src);
  return reader;
}
