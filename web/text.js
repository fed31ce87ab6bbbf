// Bytes to text for the panes. Sources are 8-bit text: shown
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

// The byte of each character of an 8-bit encoding, made once (an editor encodes a line at each
// keystroke).
const reverses = new Map();
function reverseOf(encoding) {
  if (!reverses.has(encoding)) {
    const table = encoding === 'latin1' ? LATIN1 : CP437;
    const reverse = new Map();
    for (let b = 0; b < 256; b++) if (!reverse.has(table[b])) reverse.set(table[b], b);
    reverse.set('\r', 0x0d);
    reverse.set('\n', 0x0a);
    reverses.set(encoding, reverse);
  }
  return reverses.get(encoding);
}

// Text to bytes for pasted sources, in the chosen encoding: {bytes, missing}, `missing` the
// characters the encoding has no byte for (each once, in order), which the caller refuses
// rather than write a "?" in their place. Lines end with CR LF, as help sources do.
export function encode(text, encoding) {
  const lines = text.replace(/\r\n?/g, '\n').split('\n').join('\r\n');
  if (encoding === 'utf8') return { bytes: new TextEncoder().encode(lines), missing: [] };
  const reverse = reverseOf(encoding);
  const out = new Uint8Array(lines.length);
  const missing = new Set();
  let n = 0;
  for (const ch of lines) {
    const b = encoding === 'latin1' && ch.charCodeAt(0) < 256 ? ch.charCodeAt(0) : reverse.get(ch);
    if (b === undefined) missing.add(ch);
    else out[n++] = b;
  }
  return { bytes: out.subarray(0, n), missing: [...missing] };
}

// A topic name or a target as a key: its bytes one to one as characters.
export function nameKey(bytes) {
  let key = '';
  for (let i = 0; i < bytes.length; i++) key += String.fromCharCode(bytes[i]);
  return key;
}
