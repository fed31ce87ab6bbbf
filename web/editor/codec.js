// SPDX-License-Identifier: MIT
// A file's bytes as the editor's lines and back, byte for byte. A line ends at a CR, with the LF
// after it if there is one; which of the two each line had is kept. A lone LF is part of its
// line, shown as "␊" and written back as 0Ah; every other byte is shown as the chosen encoding
// shows it. The editor's own line breaks are never bytes of the file.
import { decode, encode } from '../text.js';

const CR = 0x0d;
const LF = 0x0a;
const LF_PICTURE = '\u240a';
const CRLF = Uint8Array.of(CR, LF);
const LONE_CR = Uint8Array.of(CR);

function lineText(bytes, encoding) {
  const parts = [];
  let from = 0;
  for (let i = 0; i <= bytes.length; i++) {
    if (i < bytes.length && bytes[i] !== LF) continue;
    parts.push(decode(bytes.subarray(from, i), encoding));
    from = i + 1;
  }
  return parts.join(LF_PICTURE);
}

// {lines: [text], ends: ['crlf' | 'cr' | ''] per line}, or null when `encoding` is UTF-8 and the
// bytes are not (the editor then shows them read-only).
export function toLines(bytes, encoding) {
  if (encoding === 'utf8') {
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      return null;
    }
  }
  const lines = [];
  const ends = [];
  let start = 0;
  for (let i = 0; i <= bytes.length; i++) {
    if (i < bytes.length && bytes[i] !== CR) continue;
    const crlf = i + 1 < bytes.length && bytes[i + 1] === LF;
    lines.push(lineText(bytes.subarray(start, i), encoding));
    ends.push(i === bytes.length ? '' : crlf ? 'crlf' : 'cr');
    start = crlf ? i + 2 : i + 1;
    if (crlf) i++;
  }
  return { lines, ends };
}

// The bytes of `lines` with their `ends` (a line without one, but the last, ends with CR LF):
// {bytes, missing}, `missing` the characters the encoding has no byte for (then `bytes` is
// null and nothing is to be written).
export function toBytes(lines, ends, encoding) {
  const parts = [];
  const missing = new Set();
  lines.forEach((line, i) => {
    const pieces = line.split(LF_PICTURE);
    pieces.forEach((piece, k) => {
      const encoded = encode(piece, encoding);
      for (const c of encoded.missing) missing.add(c);
      parts.push(encoded.bytes);
      if (k < pieces.length - 1) parts.push(Uint8Array.of(LF));
    });
    const last = i === lines.length - 1;
    const end = ends[i] ?? (last ? '' : 'crlf');
    if (end === 'crlf') parts.push(CRLF);
    else if (end === 'cr') parts.push(LONE_CR);
  });
  if (missing.size) return { bytes: null, missing: [...missing] };
  return { bytes: joinBytes(parts), missing: [] };
}

// The bytes of an editor's document kept line by line (each line's bytes with its line end), so
// that an edit encodes only the lines it changed and copies the rest of the file in two runs.
// Each edit gives the file's bytes in a new array, never changed afterwards.
export class FileBytes {
  constructor(lines, ends, encoding) {
    this.encoding = encoding;
    this.ends = ends.slice();
    this.parts = lines.map((line, i) => this.encodeLine(line, i));
    this.bytes = joinBytes(this.parts);
  }

  encodeLine(text, i) {
    return toBytes([text], [this.ends[i] ?? (i === this.ends.length - 1 ? '' : 'crlf')],
      this.encoding).bytes;
  }

  // The file's bytes after the editor's `update` (a CodeMirror ViewUpdate that changed the
  // document), or null if a line holds a character the encoding lacks. `lines` tells the lines
  // the edit changed: first..last of the new document, and by how many lines it grew.
  edit(update) {
    const { ends, first, last } = mapEnds(this.ends, update);
    const after = update.state.doc;
    const shift = after.lines - update.startState.doc.lines;
    this.ends = ends;
    const changed = [];
    for (let n = first; n <= last + shift; n++) {
      const bytes = this.encodeLine(after.line(n).text, n - 1);
      if (!bytes) return null;
      changed.push(bytes);
    }
    let start = 0;
    for (let i = 0; i < first - 1; i++) start += this.parts[i].length;
    let end = start;
    for (let i = first - 1; i < last; i++) end += this.parts[i].length;
    this.parts.splice(first - 1, last - first + 1, ...changed);
    this.bytes = joinBytes([this.bytes.subarray(0, start), ...changed, this.bytes.subarray(end)]);
    this.lines = { first, last: last + shift, shift };
    return this.bytes;
  }
}

function joinBytes(parts) {
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

// The line ends after an edit: lines before the first change keep theirs, and so do the line
// the last change ends in and those after it, in their new places; the lines the edit makes in
// between end with CR LF, as help sources do. Gives the new ends and the changed lines, first
// to last, as the document before the edit numbers them.
function mapEnds(ends, update) {
  const before = update.startState.doc;
  const after = update.state.doc;
  const next = new Array(after.lines).fill('crlf');
  let first = before.lines;
  let last = 1;
  update.changes.iterChangedRanges((fromA, toA) => {
    first = Math.min(first, before.lineAt(fromA).number);
    last = Math.max(last, before.lineAt(toA).number);
  });
  const shift = after.lines - before.lines;
  for (let n = 1; n < first; n++) next[n - 1] = ends[n - 1];
  for (let n = last; n <= before.lines; n++) {
    if (n + shift >= 1) next[n + shift - 1] = ends[n - 1];
  }
  return { ends: next, first, last };
}
