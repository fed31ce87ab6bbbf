// The line index of a converted file and the analysis's results, in the compact form the worker
// builds and the page reads: typed arrays in chunks of one batch (4096 pieces, as the library
// hands them over), never an object per line, per topic or per problem. A source of two million
// lines costs 20 bytes a line here.

export const CHUNK_BITS = 12;
export const CR = 0x0d;
export const LF = 0x0a;
const OUTPUT_LINE_END = 2;  // every output line ends with CR LF
export const CHUNK = 1 << CHUNK_BITS;

// Where every piece starts in the source and the output, and its input line number. A line
// longer than `capacity` bytes (the library tells it) goes on in the next piece.
export class LineIndex {
  constructor({ count, sourceChunks, outputChunks, lineChunks, sourceEnd, outputEnd, capacity }) {
    Object.assign(this, { count, sourceChunks, outputChunks, lineChunks, sourceEnd, outputEnd,
      capacity });
  }

  sourceStart(i) {
    return i >= this.count ? this.sourceEnd : this.sourceChunks[i >> CHUNK_BITS][i & (CHUNK - 1)];
  }

  outputStart(i) {
    return i >= this.count ? this.outputEnd : this.outputChunks[i >> CHUNK_BITS][i & (CHUNK - 1)];
  }

  lineNumber(i) { return this.lineChunks[i >> CHUNK_BITS][i & (CHUNK - 1)]; }

  // The first piece of input line `line` (1-based).
  firstPieceOf(line) {
    let lo = 0;
    let hi = this.count - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.lineNumber(mid) < line) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // The piece that holds byte `column` (1-based) of input line `line`, and the column in it.
  pieceOf(line, column) {
    const first = this.firstPieceOf(line);
    const extra = Math.max(0, Math.floor((column - 1) / this.capacity));
    const piece = Math.min(first + extra, this.count - 1);
    return { piece, column: column - (piece - first) * this.capacity };
  }

  // The source pieces from..to without their line ends, out of `bytes`, which start at byte
  // `start` of the source. A piece never holds a CR: its line end, if any, is the CR and an LF
  // after it.
  sourcePieces(bytes, start, from, to) {
    const pieces = [];
    for (let i = from; i <= to; i++) {
      const a = this.sourceStart(i) - start;
      let b = this.sourceStart(i + 1) - start;
      if (b > a && bytes[b - 1] === LF && b - 2 >= a && bytes[b - 2] === CR) b -= 2;
      else if (b > a && bytes[b - 1] === CR) b -= 1;
      pieces.push(bytes.subarray(a, b));
    }
    return pieces;
  }

  // The output lines from..to without their CR LF, out of `bytes`, which start at byte `start`
  // of the output; a line not (wholly) written yet is empty.
  outputLines(bytes, start, from, to) {
    const lines = [];
    for (let i = from; i <= to; i++) {
      const a = this.outputStart(i) - start;
      const end = this.outputStart(i + 1) - start;
      lines.push(end > bytes.length ? bytes.subarray(0, 0)
        : bytes.subarray(a, Math.max(a, end - OUTPUT_LINE_END)));
    }
    return lines;
  }

  buffers() {
    return [...this.sourceChunks, ...this.outputChunks, ...this.lineChunks].map((a) => a.buffer);
  }
}

// Builds a LineIndex batch by batch from the library's pieces: source starts, output line
// lengths (line end included) and whether each piece goes on from the one before.
export class LineIndexBuilder {
  constructor() {
    this.count = 0;
    this.sourceChunks = [];
    this.outputChunks = [];
    this.lineChunks = [];
    this.output = 0;
    this.line = 0;
  }

  add(starts, lengths, continues) {
    const n = starts.length;
    const out = new Float64Array(n);
    const lines = new Uint32Array(n);
    for (let i = 0; i < n; i++) {
      out[i] = this.output;
      this.output += lengths[i];
      if (!continues[i]) this.line++;
      lines[i] = this.line;
    }
    this.sourceChunks.push(starts.slice());
    this.outputChunks.push(out);
    this.lineChunks.push(lines);
    this.count += n;
  }

  finish(sourceEnd, capacity) {
    return new LineIndex({ count: this.count, sourceChunks: this.sourceChunks,
      outputChunks: this.outputChunks, lineChunks: this.lineChunks, sourceEnd,
      outputEnd: this.output, capacity });
  }

  // The pieces added so far but the last, whose end is not known until the next one starts.
  soFar(capacity) {
    const last = this.count - 1;
    if (last < 0) return this.finish(0, capacity);
    const lastChunk = last >> CHUNK_BITS;
    const at = last & (CHUNK - 1);
    return new LineIndex({ count: last, sourceChunks: this.sourceChunks,
      outputChunks: this.outputChunks, lineChunks: this.lineChunks,
      sourceEnd: this.sourceChunks[lastChunk][at], outputEnd: this.outputChunks[lastChunk][at],
      capacity });
  }
}

// The library's span records, one per piece (its layout is the wasm entry's, line_spans.h):
// the line's kind, the characters cut off, the spans of the source piece and of its output line
// (start, end, class, reference), each reference's target and source text, and where the text
// a lone tilde opens would start. Plain text has no span.
const LINE_KINDS = ['text', 'topic', 'heading'];
const SPAN_CLASSES = ['', 'topic', 'name', 'heading', 'ref', 'target', 'lone', 'lost'];
const REPLACED_FLAG = 0x80;
const NO_REFERENCE = 0xff;
const RECORD_HEAD = 7;
const NO_TEXT = 0;
const SPAN_BYTES = 4;

function readSpans(bytes, at, count) {
  const spans = [];
  for (let i = 0; i < count; i++, at += SPAN_BYTES) {
    const cls = bytes[at + 2];
    const name = SPAN_CLASSES[cls & ~REPLACED_FLAG];
    const replaced = cls & REPLACED_FLAG ? (name ? `${name} repl` : 'repl') : name;
    const ref = bytes[at + 3] === NO_REFERENCE ? -1 : bytes[at + 3];
    spans.push([bytes[at], bytes[at + 1], replaced, ref]);
  }
  return spans;
}

// One record: {kind, cut, source: [[start, end, class, ref]], output: [...], targets,
// texts: [[start, end]] in the source, open: a source column or -1}.
export function decodeSpanRecord(bytes) {
  const sources = bytes[3];
  const outputs = bytes[4];
  const source = readSpans(bytes, RECORD_HEAD, sources);
  const output = readSpans(bytes, RECORD_HEAD + SPAN_BYTES * sources, outputs);
  const targets = [];
  const texts = [];
  let at = RECORD_HEAD + SPAN_BYTES * (sources + outputs);
  for (let r = 0; r < bytes[5]; r++) {
    const length = bytes[at] | (bytes[at + 1] << 8);
    targets.push(bytes.subarray(at + 2, at + 2 + length));
    at += 2 + length;
    texts.push(bytes[at] === NO_TEXT ? null : [bytes[at], bytes[at + 1]]);
    at += 2;
  }
  return { kind: LINE_KINDS[bytes[0]], cut: bytes[1] | (bytes[2] << 8), source, output, targets,
    texts, open: bytes[6] === NO_TEXT ? -1 : bytes[6] };
}

// The span records of `pieces` (byte arrays of at most a piece each), asked of the library
// `core` in one call, decoded.
export function lineSpans(core, pieces) {
  const total = pieces.reduce((n, piece) => n + piece.length, 0);
  const ends = core._malloc(4 * Math.max(1, pieces.length));
  const bytes = core._malloc(Math.max(1, total));
  let end = 0;
  pieces.forEach((piece, i) => {
    core.HEAPU8.set(piece, bytes + end);
    end += piece.length;
    core.HEAPU32[(ends >> 2) + i] = end;
  });
  const records = [];
  core.onSpans = (batch, batchEnds) => {
    let start = 0;
    for (const stop of batchEnds) {
      records.push(decodeSpanRecord(batch.subarray(start, stop)));
      start = stop;
    }
  };
  core._tv2bk_line_spans(bytes, ends, pieces.length);
  core._free(bytes);
  core._free(ends);
  return records;
}

// Every topic name a file defines, in one byte array, with the piece that defines it and the
// name's text in the source (in a byte array of their own).
export class TopicList {
  constructor({ count = 0, bytes = new Uint8Array(0), ends = new Uint32Array(0),
    pieces = new Uint32Array(0), sources = new Uint8Array(0), sourceEnds = new Uint32Array(0) } = {}) {
    Object.assign(this, { count, bytes, ends, pieces, sources, sourceEnds });
  }

  name(i) { return this.bytes.subarray(i ? this.ends[i - 1] : 0, this.ends[i]); }
  source(i) { return this.sources.subarray(i ? this.sourceEnds[i - 1] : 0, this.sourceEnds[i]); }
  piece(i) { return this.pieces[i]; }
  buffers() {
    return [this.bytes, this.ends, this.pieces, this.sources, this.sourceEnds].map((a) => a.buffer);
  }
}

// Builds a TopicList from the library's batches: the bytes of each name followed by its source
// text, where each of the two ends (counted within the batch), and the piece.
export class TopicListBuilder {
  constructor() { this.batches = []; }

  add(bytes, ends, pieces) { this.batches.push({ bytes, ends, pieces }); }

  finish() {
    const count = this.batches.reduce((n, b) => n + b.pieces.length, 0);
    const size = this.batches.reduce((n, b) => n + b.bytes.length, 0);
    const names = new Uint8Array(size);
    const sources = new Uint8Array(size);
    const ends = new Uint32Array(count);
    const sourceEnds = new Uint32Array(count);
    const pieces = new Uint32Array(count);
    let n = 0;
    let name = 0;
    let source = 0;
    for (const batch of this.batches) {
      let start = 0;
      for (let i = 0; i < batch.pieces.length; i++, n++) {
        const nameEnd = batch.ends[2 * i];
        const lineEnd = batch.ends[2 * i + 1];
        names.set(batch.bytes.subarray(start, nameEnd), name);
        name += nameEnd - start;
        sources.set(batch.bytes.subarray(nameEnd, lineEnd), source);
        source += lineEnd - nameEnd;
        ends[n] = name;
        sourceEnds[n] = source;
        pieces[n] = batch.pieces[i];
        start = lineEnd;
      }
    }
    return new TopicList({ count, bytes: names.slice(0, name), ends, pieces,
      sources: sources.slice(0, source), sourceEnds });
  }
}

export const SEVERITIES = ['error', 'warning', 'note'];

// The diagnostics of one check, in the checker's order: file, line, column, severity and text
// (plain ASCII, all of them in one byte array).
export class ProblemList {
  constructor({ count = 0, files = new Uint32Array(0), lines = new Float64Array(0),
    columns = new Float64Array(0), endColumns = new Float64Array(0), severities = new Uint8Array(0),
    texts = new Uint8Array(0), ends = new Uint32Array(0) } = {}) {
    Object.assign(this, { count, files, lines, columns, endColumns, severities, texts, ends });
  }

  text(i) {
    const bytes = this.texts.subarray(i ? this.ends[i - 1] : 0, this.ends[i]);
    return ascii.decode(bytes);
  }

  severity(i) { return SEVERITIES[this.severities[i]]; }

  buffers() {
    return [this.files, this.lines, this.columns, this.endColumns, this.severities, this.texts,
      this.ends]
      .map((a) => a.buffer);
  }
}

const ascii = new TextDecoder('ascii');

// A typed array that doubles its room as values come.
class Column {
  constructor(Type) { this.values = new Type(1024); this.length = 0; }

  push(value) {
    if (this.length === this.values.length) this.grow(this.length + 1);
    this.values[this.length++] = value;
  }

  append(values) {
    if (this.length + values.length > this.values.length) this.grow(this.length + values.length);
    this.values.set(values, this.length);
    this.length += values.length;
  }

  grow(need) {
    const bigger = new this.values.constructor(Math.max(need, 2 * this.values.length));
    bigger.set(this.values);
    this.values = bigger;
  }

  done() { return this.values.slice(0, this.length); }
}

export class ProblemListBuilder {
  constructor() {
    this.files = new Column(Uint32Array);
    this.lines = new Column(Float64Array);
    this.columns = new Column(Float64Array);
    this.endColumns = new Column(Float64Array);  // one past the construct; 0 when not known
    this.severities = new Column(Uint8Array);
    this.texts = new Column(Uint8Array);
    this.ends = new Column(Uint32Array);
  }

  add(file, line, column, endColumn, severity, text) {
    this.files.push(file);
    this.lines.push(line);
    this.columns.push(column);
    this.endColumns.push(endColumn);
    this.severities.push(severity);
    this.texts.append(text);
    this.ends.push(this.texts.length);
  }

  finish() {
    return new ProblemList({ count: this.files.length, files: this.files.done(),
      lines: this.lines.done(), columns: this.columns.done(), endColumns: this.endColumns.done(),
      severities: this.severities.done(), texts: this.texts.done(), ends: this.ends.done() });
  }
}
