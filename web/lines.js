// The line index of a converted file and the analysis's results, in the compact form the worker
// builds and the page reads: typed arrays in chunks of one batch (4096 pieces, as the library
// hands them over), never an object per line, per topic or per problem. A source of two million
// lines costs 20 bytes a line here.

export const CHUNK_BITS = 12;
export const CHUNK = 1 << CHUNK_BITS;

// Where every piece starts in the source and the output, and its input line number.
export class LineIndex {
  constructor({ count, sourceChunks, outputChunks, lineChunks, sourceEnd, outputEnd }) {
    Object.assign(this, { count, sourceChunks, outputChunks, lineChunks, sourceEnd, outputEnd });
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

  finish(sourceEnd) {
    return new LineIndex({ count: this.count, sourceChunks: this.sourceChunks,
      outputChunks: this.outputChunks, lineChunks: this.lineChunks, sourceEnd,
      outputEnd: this.output });
  }
}

// Every topic name a file defines, in one byte array, with the piece that defines it.
export class TopicList {
  constructor({ count = 0, bytes = new Uint8Array(0), ends = new Uint32Array(0),
    pieces = new Uint32Array(0) } = {}) {
    Object.assign(this, { count, bytes, ends, pieces });
  }

  name(i) { return this.bytes.subarray(i ? this.ends[i - 1] : 0, this.ends[i]); }
  piece(i) { return this.pieces[i]; }
  buffers() { return [this.bytes.buffer, this.ends.buffer, this.pieces.buffer]; }
}

export class TopicListBuilder {
  constructor() { this.parts = []; this.ends = []; this.pieces = []; this.size = 0; }

  add(name, piece) {
    this.parts.push(name);
    this.size += name.length;
    this.ends.push(this.size);
    this.pieces.push(piece);
  }

  finish() {
    const bytes = new Uint8Array(this.size);
    let at = 0;
    for (const part of this.parts) { bytes.set(part, at); at += part.length; }
    return new TopicList({ count: this.pieces.length, bytes, ends: Uint32Array.from(this.ends),
      pieces: Uint32Array.from(this.pieces) });
  }
}

export const SEVERITIES = ['error', 'warning', 'note'];

// The diagnostics of one check, in the checker's order: file, line, column, severity and text
// (plain ASCII, all of them in one byte array).
export class ProblemList {
  constructor({ count = 0, files = new Uint32Array(0), lines = new Float64Array(0),
    columns = new Float64Array(0), severities = new Uint8Array(0), texts = new Uint8Array(0),
    ends = new Uint32Array(0) } = {}) {
    Object.assign(this, { count, files, lines, columns, severities, texts, ends });
  }

  text(i) {
    const bytes = this.texts.subarray(i ? this.ends[i - 1] : 0, this.ends[i]);
    return ascii.decode(bytes);
  }

  severity(i) { return SEVERITIES[this.severities[i]]; }

  buffers() {
    return [this.files, this.lines, this.columns, this.severities, this.texts, this.ends]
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
    this.severities = new Column(Uint8Array);
    this.texts = new Column(Uint8Array);
    this.ends = new Column(Uint32Array);
  }

  add(file, line, column, severity, text) {
    this.files.push(file);
    this.lines.push(line);
    this.columns.push(column);
    this.severities.push(severity);
    this.texts.append(text);
    this.ends.push(this.texts.length);
  }

  finish() {
    return new ProblemList({ count: this.files.length, files: this.files.done(),
      lines: this.lines.done(), columns: this.columns.done(),
      severities: this.severities.done(), texts: this.texts.done(), ends: this.ends.done() });
  }
}
