// The source and result panes: one row per line the run converts (a long line's pieces each get
// a row, the continuation marked), the two panes scrolled together line for line. Only the rows
// in view exist in the DOM; a file of millions of lines has a spacer of (at most) a few million
// pixels whose scroll position maps onto the lines. Text reaches the rows as textContent only.
import { decode } from './text.js';

const ROW_HEIGHT = 20;       // px, as the stylesheet sets for .row and the editor's lines
const MAX_SPACER = 4000000;  // px: well inside what browsers lay out
const OVERSCAN = 4;
const FETCH_MARGIN = 200;    // lines read around the view, so small scrolls need no read
const REVEAL_MARGIN = 40;    // px: a column this close to a pane's right edge is brought nearer
const NO_SPANS = { cut: 0, source: [], output: [], targets: [] };

// The lines of one conversion of a file: byte ranges in the source and the output (Blobs, or
// the bytes themselves for an edit's conversion), as they were when it was made (an edit
// converts the file again into another).
export class LineSource {
  constructor(doc, spans) {
    this.doc = doc;
    this.index = doc.index;
    this.file = doc.inMemory ? doc.inMemory.source : doc.file;
    // A file still converting has the output written so far.
    this.output = doc.inMemory ? doc.inMemory.output : doc.output || doc.outputSoFar;
    this.spans = spans;  // (pieces) => a promise of their span records, or of null
    this.cache = null;  // {first, last, source: [Uint8Array], output: [Uint8Array], spans}
    // The rows around the view, their spans given with an edit's conversion: at hand at once.
    const seed = doc.inMemory && doc.inMemory.seed;
    if (seed && seed.last < this.index.count) {
      this.cache = { first: seed.first, last: seed.last, spans: seed.spans,
        source: this.index.sourcePieces(this.file, 0, seed.first, seed.last),
        output: this.index.outputLines(this.output, 0, seed.first, seed.last) };
    }
    this.pending = null;
  }

  get count() { return this.index.count; }

  // The lines first..last (inclusive) if they are at hand; otherwise reads them and calls
  // `ready` once they are.
  lines(first, last, ready) {
    const c = this.cache;
    if (c && first >= c.first && last <= c.last) return c;
    const from = Math.max(0, first - FETCH_MARGIN);
    const to = Math.min(this.count - 1, last + FETCH_MARGIN);
    const key = `${from}:${to}`;
    if (this.pending === key) return c && first >= c.first && first <= c.last ? c : null;
    this.pending = key;
    this.read(from, to).then((cache) => {
      if (this.pending !== key) return;
      this.pending = null;
      this.cache = cache;
      ready();
    });
    return null;
  }

  async read(from, to) {
    const { index } = this;
    const sourceFrom = index.sourceStart(from);
    const outputFrom = index.outputStart(from);
    const [s, o] = await Promise.all([
      bytesOf(this.file, sourceFrom, index.sourceStart(to + 1)),
      bytesOf(this.output, outputFrom, index.outputStart(to + 1)),
    ]);
    const source = index.sourcePieces(s, sourceFrom, from, to);
    const output = index.outputLines(o, outputFrom, from, to);
    // Without the spans (the library could not be loaded) the rows are plain text.
    const spans = await this.spans(source) || source.map(() => null);
    return { first: from, last: to, source, output, spans };
  }
}

// Bytes from..to of a Blob or of bytes at hand.
async function bytesOf(data, from, to) {
  if (data instanceof Uint8Array) return data.subarray(from, to);
  return new Uint8Array(await data.slice(from, to).arrayBuffer());
}

class VirtualPane {
  constructor(element, kind, view) {
    this.element = element;
    this.kind = kind;
    this.view = view;
    this.spacer = document.createElement('div');
    this.spacer.className = 'spacer';
    this.rows = document.createElement('div');
    this.rows.className = 'rows';
    element.replaceChildren(this.spacer, this.rows);
    element.addEventListener('scroll', () => view.scrolled(this));
  }

  setCount(count) {
    this.total = count * ROW_HEIGHT;
    this.spacer.style.height = `${Math.min(this.total, MAX_SPACER)}px`;
  }

  // The pixel offset into all the lines that the scroll position stands for.
  get virtualTop() {
    const el = this.element;
    const room = Math.max(1, Math.min(this.total, MAX_SPACER) - el.clientHeight);
    const range = Math.max(0, this.total - el.clientHeight);
    return this.total <= MAX_SPACER ? el.scrollTop : (el.scrollTop / room) * range;
  }

  set virtualTop(top) {
    const el = this.element;
    const room = Math.max(1, Math.min(this.total, MAX_SPACER) - el.clientHeight);
    const range = Math.max(1, this.total - el.clientHeight);
    el.scrollTop = this.total <= MAX_SPACER ? top : (top / range) * room;
    this.placed = el.scrollTop;  // the scroll event this will cause is no one's to follow
  }
}

export class PairedView {
  constructor(sourceElement, resultElement, callbacks) {
    this.panes = [new VirtualPane(sourceElement, 'source', this),
      new VirtualPane(resultElement, 'result', this)];
    // {encoding(), topicExists(bytes), jump(bytes), problems(), spans(), drawn(doc, index)}
    this.callbacks = callbacks;
    this.lines = null;
    this.marked = -1;
    this.editor = null;  // an editor in the source pane's place (a CodeMirror view), or null
    this.editorScrolled = () => this.scrolledEditor();
    // A pane resized (Paste or Help opened or closed, the window resized) gets the rows it now
    // has room for, and keeps its marked row in view.
    const resized = new ResizeObserver(() => this.resized());
    for (const element of [sourceElement, resultElement]) resized.observe(element);
  }

  resized() {
    const pane = this.lead;
    const height = pane.element.clientHeight;
    const before = pane.height ?? height;
    pane.height = height;
    if (!this.lines || !height) return;
    const top = pane.virtualTop;
    const y = this.marked * ROW_HEIGHT;
    if (this.marked >= 0 && y < top + before && y + ROW_HEIGHT > top + height) {
      for (const p of this.panes) p.virtualTop = y + ROW_HEIGHT - height;
    }
    this.render(false);
  }

  // The editor `editor` (a CodeMirror view, or null for none) stands in the source pane's place:
  // it and the result pane scroll together, line for line and sideways, as the two panes do.
  follow(editor) {
    if (this.editor) this.editor.scrollDOM.removeEventListener('scroll', this.editorScrolled);
    this.editor = editor;
    this.editorPlaced = null;
    if (!editor) {
      // The source pane, shown again, stands where the result does (hidden, it kept no place).
      if (this.lines) this.place(this.panes[1].virtualTop, this.marked);
      PairedView.alignLeft(this.panes[0].element, this.panes[1].element.scrollLeft);
      return;
    }
    editor.scrollDOM.addEventListener('scroll', this.editorScrolled);
    // It opens where the result stands, once it has measured its lines.
    editor.requestMeasure({ read: () => null, write: () => {
      if (this.editor === editor && this.lines && this.lines.count) {
        this.editorTop = this.panes[1].virtualTop;
        PairedView.alignLeft(editor.scrollDOM, this.panes[1].element.scrollLeft);
      }
    } });
  }

  // The pieces of input line `line` (or of the last line, past the end): the first and how many.
  piecesOf(line) {
    const index = this.doc.index;
    const first = index.firstPieceOf(line);
    let end = first + 1;
    while (end < index.count && index.lineNumber(end) === index.lineNumber(first)) end++;
    return { first, count: end - first };
  }

  // Where the editor is scrolled to, as a pixel offset into the rows: its top line's first row,
  // and as much of the line's rows (a long line has several) as the part of it above the top.
  get editorTop() {
    const editor = this.editor;
    const y = Math.max(0, editor.scrollDOM.getBoundingClientRect().top - editor.documentTop);
    const block = editor.lineBlockAtHeight(y);
    const { first, count } = this.piecesOf(editor.state.doc.lineAt(block.from).number);
    const into = Math.min(1, Math.max(0, (y - block.top) / Math.max(1, block.height)));
    return (first + into * count) * ROW_HEIGHT;
  }

  // Scrolls the editor to `top`, a pixel offset into the rows (the inverse of editorTop).
  set editorTop(top) {
    const editor = this.editor;
    const index = this.doc.index;
    const piece = Math.min(index.count - 1, Math.floor(top / ROW_HEIGHT));
    const { first, count } = this.piecesOf(index.lineNumber(piece));
    const into = Math.min(1, Math.max(0, (top / ROW_HEIGHT - first) / count));
    const doc = editor.state.doc;
    const block = editor.lineBlockAt(doc.line(Math.min(index.lineNumber(piece), doc.lines)).from);
    const scroller = editor.scrollDOM;
    const start = editor.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
    scroller.scrollTop = start + block.top + into * block.height;
    this.editorPlaced = scroller.scrollTop;  // the scroll event this causes is no one's to follow
  }

  // Sideways, `element` follows `left`; the scroll event this causes is not followed back, so
  // that a pane narrower than its leader (which stops short) does not pull the leader back.
  static alignLeft(element, left) {
    if (element.scrollLeft === left) return;
    element.scrollLeft = left;
    element.leftSeen = element.scrollLeft;
  }

  // Whether `element` was scrolled sideways by the user since it was last placed or seen: not
  // when it only followed another, nor when it scrolled only down (the editor centring its
  // cursor), which would pull the others to its column where theirs differs.
  static ownLeft(element) {
    const own = element.leftSeen !== element.scrollLeft;
    element.leftSeen = element.scrollLeft;
    return own;
  }

  scrolledEditor() {
    const scroller = this.editor.scrollDOM;
    const result = this.panes[1];
    if (PairedView.ownLeft(scroller)) PairedView.alignLeft(result.element, scroller.scrollLeft);
    const echo = this.editorPlaced === scroller.scrollTop;
    this.editorPlaced = null;
    if (echo || !this.lines || !this.lines.count) return;
    result.virtualTop = this.editorTop;
    result.ledByEditor = result.element.scrollTop;
    this.render(false);
  }

  // Shows `doc` from its top, or from `top` (px into its rows); the file already in view is only
  // drawn again (its references may now resolve), staying where the user scrolled it and
  // keeping its marked line.
  show(doc, top = 0) {
    if (doc && doc === this.doc && this.lines) {
      if (doc.index && this.lines.index !== doc.index) this.refresh(doc);
      this.render();
      return;
    }
    this.lines = doc && doc.index ? new LineSource(doc, this.callbacks.spans) : null;
    this.doc = doc;
    this.marked = -1;
    for (const pane of this.panes) {
      pane.setCount(this.lines ? this.lines.count : 0);
      pane.virtualTop = top;
      pane.rows.replaceChildren();
      pane.drawn = null;
    }
    this.render();
  }

  // The file in view converted again: its new lines where the view stands, the rows drawn
  // staying until the new ones are read, so that an edit does not blank the panes.
  refresh(doc) {
    const top = this.top;
    this.lines = new LineSource(doc, this.callbacks.spans);
    this.holding = true;
    for (const pane of this.panes) {
      pane.setCount(this.lines.count);
      pane.virtualTop = top;
    }
  }

  // The pieces of the rows drawn, from..to: for an edit's conversion to bring their spans along
  // (the view stays where it is, so its rows are the same pieces of the new text). Read off the
  // rows last drawn, so that the page's layout need not be made up to date to tell.
  wanted() {
    const drawn = this.lines && this.lead.drawn;
    return drawn ? { from: drawn.first, to: drawn.last } : null;
  }

  // The rows in view from `top` (px into the rows), a few more each way: first..last.
  inView(top) {
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    // Either pane may be hidden (the editor in the source's place): the taller one counts.
    const height = Math.max(...this.panes.map((p) => p.element.clientHeight));
    const visible = Math.ceil(height / ROW_HEIGHT) + 2 * OVERSCAN;
    return { first, last: Math.min(this.lines.count - 1, first + visible) };
  }

  // Scrolls both panes to `top` (px into the rows) with piece `marked` marked.
  place(top, marked = -1) {
    this.marked = marked;
    for (const pane of this.panes) pane.virtualTop = top;
    this.render();
  }

  // Where the file in view is scrolled to, for show(doc, top).
  get top() { return this.doc ? this.lead.virtualTop : 0; }

  // The pane the others follow: the source, unless the editor stands in its place.
  get lead() { return this.panes.find((p) => !p.element.hidden) || this.panes[0]; }

  // A pane scrolled: the other follows, unless this is the echo of the pane being placed by the
  // view itself (scroll events come later), which, followed, would pull the other pane back
  // to where it was.
  scrolled(pane) {
    const element = pane.element;
    const echo = pane.placed === element.scrollTop;
    pane.placed = null;
    const other = this.panes[pane === this.panes[0] ? 1 : 0];
    if (!echo) other.virtualTop = pane.virtualTop;
    // Sideways too: the two are scrolled alike, and so are the editor and the result.
    if (PairedView.ownLeft(element)) {
      PairedView.alignLeft(other.element, element.scrollLeft);
      if (this.editor) PairedView.alignLeft(this.editor.scrollDOM, element.scrollLeft);
    }
    // The editor follows the result wherever it goes, a jump included, unless it led it there.
    const led = pane.ledByEditor === element.scrollTop;
    pane.ledByEditor = null;
    if (this.editor && pane === this.panes[1] && !led && this.lines && this.lines.count) {
      this.editorTop = pane.virtualTop;
    }
    this.render(false);
  }

  // Scrolls both panes so that piece `index` is in view, a few rows from the top, and marks it;
  // with `column` (a byte column of the piece), both also scroll sideways to it.
  reveal(index, column = 0) {
    this.marked = index;
    const top = Math.max(0, (index - 3) * ROW_HEIGHT);
    for (const pane of this.panes) pane.virtualTop = top;
    this.render();
    const row = this.lead.rows.querySelector('.row.marked');
    if (!column || !row) return;
    // Sideways, the source leads (the editor, where it stands in the source's place): the
    // column is brought into view a third of the way across, and the others follow. The editor
    // shows a long line whole where the panes show its pieces: there the column counts from the
    // line's start, and the result is scrolled as much less as the pieces before this one take.
    const lead = this.editor ? this.editor.scrollDOM : this.lead.element;
    const gutter = this.editor ? lead.querySelector('.cm-gutters').offsetWidth
      : row.querySelector('.ln').offsetWidth;
    const lines = this.doc.index;
    const pieces = this.editor ? index - lines.firstPieceOf(lines.lineNumber(index)) : 0;
    const before = pieces * lines.capacity * this.charWidth();
    const x = before + (column - 1) * this.charWidth();
    let left = lead.scrollLeft;
    if (x < left || x > left + lead.clientWidth - gutter - REVEAL_MARGIN) {
      left = Math.max(0, x - lead.clientWidth / 3);
    }
    if (this.editor) PairedView.alignLeft(lead, left);
    for (const pane of this.panes) PairedView.alignLeft(pane.element, Math.max(0, left - before));
  }

  charWidth() {
    if (!this.measured) {
      const probe = document.createElement('span');
      probe.className = 'tx';
      probe.textContent = '0'.repeat(50);
      this.lead.rows.append(probe);
      this.measured = probe.getBoundingClientRect().width / 50;
      probe.remove();
    }
    return this.measured;
  }

  // Draws the rows in view. A scroll (`rebuild` false) keeps the rows it finds when they are
  // still the ones in view, moving them only, so that a focused reference stays focused.
  render(rebuild = true) {
    if (!this.lines) return;
    const pane = this.lead;
    const top = pane.virtualTop;
    const { first, last } = this.inView(top);
    if (last < first) return;
    const data = this.lines.lines(first, last, () => this.render());
    if (!data && this.holding) return;
    this.holding = false;
    // Every pane's scroll position is read before any row is written, so that the browser
    // lays the page out once here rather than again after each pane's rows.
    const scrolled = this.panes.map((p) => p.element.scrollTop);
    this.panes.forEach((p, n) => {
      // A pane hidden (the editor in its place) is drawn when it is shown again.
      if (p.element.hidden) {
        p.drawn = null;
        return;
      }
      const drawn = p.drawn;
      const same = drawn && drawn.first === first && drawn.last === last && drawn.data === data;
      if (rebuild || !same) {
        this.renderPane(p, first, last, data);
        p.drawn = { first, last, data };
      }
      const offset = top - Math.floor(top / ROW_HEIGHT) * ROW_HEIGHT;
      const skipped = Math.floor(top / ROW_HEIGHT) - first;
      p.rows.style.transform = `translateY(${scrolled[n] - offset - skipped * ROW_HEIGHT}px)`;
    });
    if (data && data.first <= first && last <= data.last && this.callbacks.drawn) {
      this.callbacks.drawn(this.doc, this.lines.index);
    }
  }

  renderPane(pane, first, last, data) {
    // A reference focused in the rows is focused again in its new row, if that is drawn.
    const focused = pane.rows.contains(document.activeElement) ? document.activeElement : null;
    const focusRow = focused && focused.closest('.row');
    const focusAt = focusRow && [...focusRow.querySelectorAll('button')].indexOf(focused);
    const index = this.doc.index;
    const encoding = this.callbacks.encoding();
    const problems = this.callbacks.problems(this.doc, index.lineNumber(first), index.lineNumber(last));
    // Where in its input line each row's piece starts, for the problems' columns.
    let offset = (first - index.firstPieceOf(index.lineNumber(first))) * index.capacity;
    const rows = [];
    for (let i = first; i <= last; i++) {
      const row = document.createElement('div');
      row.className = 'row';
      row.dataset.piece = String(i);
      if (i === this.marked) row.classList.add('marked');
      const number = document.createElement('span');
      number.className = 'ln';
      const line = index.lineNumber(i);
      const continued = i > 0 && line === index.lineNumber(i - 1);
      number.textContent = continued ? '↳' : String(line);
      if (continued) {
        row.classList.add('continued');
        number.title = `continuation of line ${line}`;
      }
      if (i > first) offset = continued ? offset + index.capacity : 0;
      const marks = (problems.get(line) || []).filter((m) =>
        m.column > offset && (m.column <= offset + index.capacity || i + 1 > last ||
          index.lineNumber(i + 1) !== line))
        .map((m) => ({ ...m, column: m.column - offset }));
      if (marks.length) {
        // The gutter tells the worst of the row's problems, and all of them on hover.
        const worst = marks.some((m) => m.severity === 'error') ? 'error' : 'warning';
        number.classList.add('flagged', worst);
        number.title = marks.map((m) => m.text).join('\n');
        number.dataset.mark = worst === 'error' ? '✖' : '⚠';
      }
      const text = document.createElement('span');
      text.className = 'tx';
      if (data && i >= data.first && i <= data.last) {
        const at = i - data.first;
        const bytes = pane.kind === 'source' ? data.source[at] : data.output[at];
        this.fill(text, bytes, pane.kind, encoding, data.spans[at], marks);
      }
      row.append(number, text);
      rows.push(row);
    }
    pane.rows.replaceChildren(...rows);
    if (focusRow) {
      // Its row scrolled away (a jump made from it, say): the pane itself keeps the focus, so
      // that the keys go on from there rather than from the start of the page.
      const row = pane.rows.querySelector(`.row[data-piece="${focusRow.dataset.piece}"]`);
      const again = row && row.querySelectorAll('button')[focusAt];
      (again || pane.element).focus({ preventScroll: true });
    }
  }

  // Which bytes of a row each problem underlines: in the source the span at its column (a whole
  // reference, a lone tilde) or the byte there; in the result the spans of that reference.
  underlines(record, length, result, marks) {
    const under = new Array(length).fill(null);
    for (const mark of marks) {
      const c = Math.min(mark.column, length) - 1;
      if (c < 0) continue;
      const at = record.source.find(([start, end]) => start <= c && c < end);
      const ref = at ? at[3] : -1;
      const spans = ref >= 0 ? (result ? record.output : record.source).filter((x) => x[3] === ref)
        : result ? [] : [at || [c, c + 1]];
      for (const [start, end] of spans) {
        for (let b = start; b < end && b < length; b++) {
          if (!under[b] || mark.current || mark.severity === 'error') under[b] = mark;
        }
      }
    }
    return under;
  }

  // The row's text from the library's spans of it; the gaps between them are plain text. A
  // span of a reference is a link when its target names a topic of the files, and marked as
  // dangling when it names none; a problem underlines the bytes it concerns, its message on
  // hover. The result shows the bytes a rule replaced as their code page 437 glyphs, whatever
  // the encoding chosen, as its note says.
  fill(text, bytes, kind, encoding, found, marks) {
    const record = found || NO_SPANS;
    const result = kind === 'result';
    const spans = result ? record.output : record.source;
    const under = this.underlines(record, bytes.length, result, marks);
    // Bytes from..to of one class, cut where the problems' underlines start and end.
    const put = (parent, from, to, cls, shownAs, title) => {
      for (let i = from; i < to;) {
        let j = i + 1;
        while (j < to && under[j] === under[i]) j++;
        const content = decode(bytes.subarray(i, j), shownAs);
        const mark = under[i];
        if (!cls && !mark) {
          parent.append(document.createTextNode(content));
        } else {
          const span = document.createElement('span');
          span.className = [cls, mark && `problem-at ${mark.severity}`, mark && mark.current && 'current']
            .filter(Boolean).join(' ');
          if (mark || title) span.title = mark ? mark.text : title;
          span.textContent = content;
          parent.append(span);
        }
        i = j;
      }
    };
    let plain = 0;
    let link = null;  // the link of the reference whose spans are being drawn
    let linkRef = -1;
    for (const [start, end, cls, ref] of spans) {
      put(text, plain, start, '', encoding);
      plain = end;
      const shownAs = result && cls.endsWith('repl') ? 'cp437' : encoding;
      const target = ref >= 0 ? record.targets[ref] : null;
      if (!target) {
        put(text, start, end, cls, shownAs);
      } else if (this.callbacks.topicExists(target)) {
        // One link per reference, over all of its spans.
        if (!link || linkRef !== ref || link !== text.lastChild) {
          link = document.createElement('button');
          link.type = 'button';
          link.className = 'jump';
          link.title = 'Go to this topic';
          link.addEventListener('click', () => this.callbacks.jump(target));
          linkRef = ref;
          text.append(link);
        }
        put(link, start, end, cls, shownAs);
      } else {
        put(text, start, end, `${cls} dangling`, shownAs, 'names no topic of these files');
      }
    }
    put(text, plain, bytes.length, '', encoding);
    if (result && record.cut > 0) {
      const mark = document.createElement('span');
      mark.className = 'cut';
      mark.textContent = `✂ ${record.cut} cut`;
      mark.title = `${record.cut} characters cut off at column ${this.doc.index.capacity} by the conversion`;
      text.append(mark);
    }
  }
}
