// Bytes to text for the panes, and the markup of a line as spans. Sources are 8-bit text: shown
// as code page 437 by default, or Latin-1 or UTF-8. Whatever a file holds becomes characters
// for textContent only; a control byte is shown as a visible glyph so that a row stays a row.

// Code page 437, all 256 bytes; 0 shows as ␀ (as in the other views), and the tab stays a tab
// (the panes expand it every 8 columns, as the conversion does).
const CP437 =
  '\u2400☺☻♥♦♣♠•◘\t◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
  ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

const TAB = 0x09;

// A control character as its picture (U+2400 block), the tab kept.
function controlPicture(code) {
  if (code === TAB) return '\t';
  if (code < 0x20) return String.fromCharCode(0x2400 + code);
  if (code === 0x7f) return '\u2421';
  return '\ufffd';  // C1 controls have no picture
}

const LATIN1 = Array.from({ length: 256 }, (_, b) =>
  b < 0x20 || (b >= 0x7f && b < 0xa0) ? controlPicture(b) : String.fromCharCode(b)).join('');

const utf8 = new TextDecoder('utf-8');

// The three bytes the conversion writes in place of "{", "}" and ":", shown as their code page
// 437 glyphs whatever the chosen encoding.
export const REPLACED = new Map([[0xf3, '≤'], [0xf2, '≥'], [0xf7, '≈']]);

export function decode(bytes, encoding) {
  if (encoding === 'utf8') {
    return utf8.decode(bytes).replace(/[\x00-\x08\x0a-\x1f\x7f]/g,
      (c) => controlPicture(c.charCodeAt(0)));
  }
  const table = encoding === 'latin1' ? LATIN1 : CP437;
  let text = '';
  for (let i = 0; i < bytes.length; i++) text += table[bytes[i]];
  return text;
}

// Text to bytes for pasted sources, in the chosen encoding; a character the encoding cannot hold
// becomes "?". Lines end with CR LF, as help sources do.
export function encode(text, encoding) {
  const lines = text.replace(/\r\n?/g, '\n').split('\n').join('\r\n');
  if (encoding === 'utf8') return new TextEncoder().encode(lines);
  const table = encoding === 'latin1' ? LATIN1 : CP437;
  const reverse = new Map();
  for (let b = 0; b < 256; b++) if (!reverse.has(table[b])) reverse.set(table[b], b);
  reverse.set('\r', 0x0d);
  reverse.set('\n', 0x0a);
  const out = new Uint8Array(lines.length);
  let n = 0;
  for (const ch of lines) {
    const b = encoding === 'latin1' && ch.charCodeAt(0) < 256 ? ch.charCodeAt(0) : reverse.get(ch);
    out[n++] = b === undefined ? 0x3f : b;
  }
  return out.subarray(0, n);
}

const COLON = 0x3a;
const PERCENT = 0x25;
const TILDE = 0x7e;
const OPEN = 0x7b;
const CLOSE = 0x7d;
const SOURCE_REPLACED = new Set([0x40, 0x5e, OPEN, CLOSE]);  // @ ^ { }
const TOPIC_PREFIX = [0x2e, 0x74, 0x6f, 0x70, 0x69, 0x63, 0x20];  // ".topic "
const COMMA = 0x2c;

// Spans of a source piece: [start, end, class]. The analysis tells the references and lone
// tildes (`facts`, when known); the line's kind and the characters a rule replaces are read off
// the bytes.
export function sourceSpans(bytes, facts) {
  const spans = [];
  if (bytes.length > 0 && bytes[0] === COLON) return [[0, bytes.length, 'topic']];
  if (bytes.length > 0 && bytes[0] === PERCENT && !bytes.includes(TILDE)) {
    return [[0, bytes.length, 'heading']];
  }
  const marks = new Array(bytes.length).fill(null);
  if (facts) {
    for (const [from, to] of facts.references) for (let i = from; i < to; i++) marks[i] = 'ref';
    for (const col of facts.loneTildes) marks[col] = 'lone';
  }
  for (let i = 0; i < bytes.length; i++) {
    if (SOURCE_REPLACED.has(bytes[i])) marks[i] = 'repl';
    else if (bytes[i] === TILDE && marks[i] === null) marks[i] = 'tilde';
  }
  let i = 0;
  while (i < bytes.length) {
    let j = i + 1;
    while (j < bytes.length && marks[j] === marks[i]) j++;
    spans.push([i, j, marks[i]]);
    i = j;
  }
  return spans;
}

function startsWith(bytes, prefix) {
  if (bytes.length < prefix.length) return false;
  return prefix.every((b, i) => bytes[i] === b);
}

// Spans of an output line, read as the help compiler reads it: a ".topic" line lists names; a
// pair of braces is a reference (or a heading), whose target is what follows its last ":". The
// replaced bytes are spans of their own. Each span: [start, end, class, target bytes or null].
export function outputSpans(bytes) {
  const spans = [];
  if (startsWith(bytes, TOPIC_PREFIX)) {
    spans.push([0, TOPIC_PREFIX.length, 'topic', null]);
    let from = TOPIC_PREFIX.length;
    for (let i = from; i <= bytes.length; i++) {
      if (i === bytes.length || bytes[i] === COMMA) {
        if (i > from) spans.push([from, i, 'name', null]);
        if (i < bytes.length) spans.push([i, i + 1, 'topic', null]);
        from = i + 1;
      }
    }
    return splitReplaced(bytes, spans);
  }
  let i = 0;
  let plain = 0;
  while (i < bytes.length) {
    if (bytes[i] !== OPEN) { i++; continue; }
    let close = bytes.indexOf(CLOSE, i + 1);
    const open = bytes.indexOf(OPEN, i + 1);
    const end = close < 0 || (open >= 0 && open < close) ? -1 : close;
    const stop = end < 0 ? (open >= 0 ? open : bytes.length) : end + 1;
    if (i > plain) spans.push([plain, i, null, null]);
    const inner = bytes.subarray(i + 1, end < 0 ? stop : end);
    const lastColon = inner.lastIndexOf(COLON);
    const heading = lastColon >= 0 &&
      String.fromCharCode(...inner.subarray(lastColon + 1)) === 'Color_2';
    if (heading) {
      spans.push([i, stop, 'heading', null]);
    } else if (lastColon >= 0) {
      spans.push([i, i + 2 + lastColon, 'ref', null]);
      spans.push([i + 2 + lastColon, i + 1 + inner.length, 'target', inner.slice(lastColon + 1)]);
      if (stop > i + 1 + inner.length) spans.push([i + 1 + inner.length, stop, 'ref', null]);
    } else {
      spans.push([i, stop, 'ref', null]);
      if (inner.length > 0) spans[spans.length - 1][3] = inner.slice();
    }
    i = stop;
    plain = stop;
  }
  if (plain < bytes.length) spans.push([plain, bytes.length, null, null]);
  return splitReplaced(bytes, spans);
}

// Cuts the replaced bytes out of the spans, each its own span of class "repl" (kept inside a
// reference, which the span's other classes still tell).
function splitReplaced(bytes, spans) {
  const out = [];
  for (const [start, end, cls, target] of spans) {
    let from = start;
    for (let i = start; i < end; i++) {
      if (!REPLACED.has(bytes[i])) continue;
      if (i > from) out.push([from, i, cls, target]);
      out.push([i, i + 1, cls ? `${cls} repl` : 'repl', target]);
      from = i + 1;
    }
    if (from < end) out.push([from, end, cls, target]);
  }
  return out;
}

// The bytes of a span as text; the replaced bytes always as their glyphs in the result.
export function spanText(bytes, encoding, replacedGlyphs) {
  if (replacedGlyphs && bytes.length === 1 && REPLACED.has(bytes[0])) return REPLACED.get(bytes[0]);
  return decode(bytes, encoding);
}

// A topic name or a target as a key: its bytes one to one as characters.
export function nameKey(bytes) {
  let key = '';
  for (let i = 0; i < bytes.length; i++) key += String.fromCharCode(bytes[i]);
  return key;
}
