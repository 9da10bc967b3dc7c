// marked's output for a whole text, produced piece by piece so that an edit re-parses only the pieces it touched.
// marked's block lexer slows down with the length of what is left to parse, so a long note costs far more as one
// piece than as many. The pieces are cut where no block of marked's can run on:
// - before a line that starts in column 0 with neither white space nor a list marker, right after a blank line
//   (that ends every paragraph, table, quote, list and indented code);
// - never inside a link definition (its title may hold blank lines), nor where a fence or a raw HTML block
//   (<pre>, <script>, <style>, <textarea>, comments, <?..?>, <!..>, CDATA) is still open: those run to their
//   closer, which the piece's own parse shows.
// The pieces then share what marked shares across a text: the link definitions (first one wins) and the
// inline state of an open <a> or raw <pre>/<script> tag.
import { Lexer, Parser, marked, type Links, type MarkedOptions, type Token, type Tokens } from 'marked';

export const markedOptions = { breaks: true, gfm: true, async: false } as const;

function freshOptions(): MarkedOptions {
  // The lexer and parser write their tokenizer and renderer into the options: each run gets its own object.
  return { ...marked.defaults, ...markedOptions };
}

interface InlineState {
  inLink: boolean;
  inRawBlock: boolean;
}

interface BlockScan {
  links: [string, Links[string]][];
  // Offset within the piece of a fence or raw HTML block that reached the piece's end unclosed, or -1.
  openAt: number;
  // The scan's own lexer with its block tokens, until a render takes it for the inline pass.
  lexer: Lexer | null;
  tokens: Token[];
}

// One piece's HTML; `raw` when the piece passes some of the note's own HTML through.
export interface PieceHtml {
  html: string;
  raw: boolean;
}

interface Rendered extends PieceHtml {
  after: InlineState;
}

const rules = Lexer.rules.block.gfm;
const blankLine = /^[ \t]*$/;
const listMarker = /^(?:[*+-]|\d{1,9}[.)])(?:[ \t]|$)/;
const maybeDefinition = /^ {0,3}\[/;
// marked's own definition rule, matched in place (a slice per line would copy the rest of the text each time).
const definitionHere = new RegExp(rules.def.source.replace(/^\^/, ''), `${rules.def.flags.replace('g', '')}y`);
const rawHtmlClosers: [RegExp, RegExp][] = [
  [/^ {0,3}<(script|pre|style|textarea)[\s>]/i, /<\/(script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /^ {0,3}<!--(?:-?>|[\s\S]*?-->)/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
  [/^ {0,3}<![A-Z]/i, />/],
];

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf('\n'); at !== -1 && at + 1 < text.length; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

function lineAt(text: string, start: number): string {
  const end = text.indexOf('\n', start);
  return end === -1 ? text.slice(start) : text.slice(start, end);
}

// Offsets where a piece may start, in order (0 excluded).
export function cutPoints(text: string): number[] {
  const starts = lineStarts(text);
  const points: number[] = [];
  let definitionEnd = 0;
  let previousBlank = false;
  for (const start of starts) {
    const line = lineAt(text, start);
    if (previousBlank && start >= definitionEnd && /^\S/.test(line) && !listMarker.test(line)) points.push(start);
    if (maybeDefinition.test(line)) {
      definitionHere.lastIndex = start;
      const definition = definitionHere.exec(text);
      if (definition) definitionEnd = Math.max(definitionEnd, start + definition[0].length);
    }
    previousBlank = blankLine.test(line);
  }
  return points;
}

function isOpenRawHtml(raw: string): boolean {
  for (const [opener, closer] of rawHtmlClosers) if (opener.test(raw)) return !closer.test(raw);
  return false;
}

function isOpenFence(token: Tokens.Code): boolean {
  if (token.codeBlockStyle === 'indented') return false;
  const fence = /^ {0,3}(`{3,}|~{3,})/.exec(token.raw);
  if (!fence) return false;
  const lines = token.raw.replace(/\n+$/, '').split('\n');
  if (lines.length < 2) return true;
  return !new RegExp(`^ {0,3}${fence[1]}[~\`]* *$`).test(lines[lines.length - 1]);
}

function scanBlocks(piece: string): BlockScan {
  const lexer = new Lexer(freshOptions());
  const tokens = lexer.blockTokens(piece, []);
  let openAt = -1;
  const last: Token | undefined = tokens.at(-1);
  if (last && ((last.type === 'code' && isOpenFence(last as Tokens.Code)) || (last.type === 'html' && isOpenRawHtml(last.raw))))
    openAt = piece.length - last.raw.length;
  return { links: Object.entries(lexer.tokens.links as Links), openAt, lexer, tokens };
}

// The rest of what marked's lex does after the block pass: the inline pass, with the links of the whole text
// and the inline state the pieces before left. A scan's fresh block tokens serve once; the only difference a
// fresh block pass would make is a definition token more or less, and those render as nothing.
function renderPiece(piece: string, scanned: BlockScan, links: Links, before: InlineState): Rendered {
  let lexer = scanned.lexer;
  let tokens = scanned.tokens;
  scanned.lexer = null;
  scanned.tokens = [];
  if (!lexer) {
    lexer = new Lexer(freshOptions());
    tokens = lexer.blockTokens(piece, []);
  }
  lexer.tokens.links = links;
  lexer.state.inLink = before.inLink;
  lexer.state.inRawBlock = before.inRawBlock;
  for (const queued of lexer.inlineQueue) lexer.inlineTokens(queued.src, queued.tokens);
  lexer.inlineQueue = [];
  let raw = false;
  marked.walkTokens(tokens, (token) => {
    if (token.type === 'html') raw = true;
  });
  return {
    html: Parser.parse(tokens, freshOptions()),
    raw,
    after: { inLink: lexer.state.inLink, inRawBlock: lexer.state.inRawBlock },
  };
}

// Gives the HTML piece by piece; joined, it is marked's output for the whole text.
// Keeps what the last text's pieces gave; entries no piece of the latest text used are dropped after each call.
export function createBlockRenderer(): (text: string) => PieceHtml[] {
  let scans = new Map<string, BlockScan>();
  let renders = new Map<string, Rendered>();

  return (source: string) => {
    const text = source.replace(/\r\n|\r/g, '\n');
    const nextScans = new Map<string, BlockScan>();
    const scan = (piece: string) => {
      let found = nextScans.get(piece) ?? scans.get(piece);
      if (!found) found = scanBlocks(piece);
      nextScans.set(piece, found);
      return found;
    };

    const points = [...cutPoints(text), text.length];
    const pieces: string[] = [];
    let from = 0;
    for (let i = 0; i < points.length; i++) {
      let to = points[i];
      if (to <= from) continue;
      let found = scan(text.slice(from, to));
      while (found.openAt !== -1 && to < text.length) {
        // Something runs past this cut: grow the piece to the first cut after the open block's real end.
        const openStart = from + found.openAt;
        const end = openStart + openBlockLength(text.slice(openStart));
        while (i < points.length - 1 && points[i] < Math.max(end, to + 1)) i++;
        to = points[i];
        found = scan(text.slice(from, to));
      }
      pieces.push(text.slice(from, to));
      from = to;
    }

    const links: Links = Object.create(null);
    for (const piece of pieces) for (const [tag, link] of scan(piece).links) if (!links[tag]) links[tag] = link;
    const linksKey = JSON.stringify(Object.entries(links));

    const nextRenders = new Map<string, Rendered>();
    let state: InlineState = { inLink: false, inRawBlock: false };
    const out: PieceHtml[] = [];
    for (const piece of pieces) {
      const key = `${state.inLink ? 1 : 0}${state.inRawBlock ? 1 : 0}${linksKey}\u0000${piece}`;
      const rendered = nextRenders.get(key) ?? renders.get(key) ?? renderPiece(piece, scan(piece), links, state);
      nextRenders.set(key, rendered);
      out.push({ html: rendered.html, raw: rendered.raw });
      state = rendered.after;
    }
    scans = nextScans;
    renders = nextRenders;
    return out;
  };
}

// Length of the fence or raw HTML block at the start of text, as marked's own rules measure it.
function openBlockLength(text: string): number {
  const match = rules.fences.exec(text) ?? rules.html.exec(text);
  return match ? match[0].length : text.length;
}
