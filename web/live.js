// SPDX-License-Identifier: MIT
// The edits of the file open in the editor, converted and checked again in one worker that
// stays, its library loaded once: one edit at a time, an edit made meanwhile waiting its turn
// and a later one taking the waiting one's place, so that the answers never fall behind the
// typing by more than one conversion. A worker that fails is ended; the next edit starts another.
export class EditChecker {
  constructor(makeWorker) {
    this.makeWorker = makeWorker;
    this.worker = null;
    this.busy = null;     // {job, done} of the edit in the worker
    this.waiting = null;  // the edit after it
    this.ending = false;  // end the worker once it is idle
  }

  // Starts the worker's library loading, so that the first edit finds it ready.
  warm() {
    this.ending = false;
    if (this.worker) return;
    this.worker = this.makeWorker();
    this.worker.postMessage({ mode: 'warm' });
  }

  // Converts and checks `job` ({id, bytes, name, outName, files, at}: the worker's edit, its
  // bytes handed over) and calls `done` with the worker's answer, unless a later job took its
  // place before it started.
  submit(job, done) {
    this.waiting = { job, done };
    if (!this.busy) this.next();
  }

  // Ends the worker once the edits given to it are answered.
  release() {
    this.ending = true;
    if (!this.busy && !this.waiting) this.end();
  }

  end() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
  }

  next() {
    const item = this.waiting;
    this.waiting = null;
    this.busy = item;
    if (!item) {
      if (this.ending) this.end();
      return;
    }
    const { ending } = this;
    this.warm();
    this.ending = ending;
    const answered = (data) => {
      this.busy = null;
      item.done(data);
      this.next();
    };
    // Only the answer to this edit counts (a library that cannot load fails the warm-up too,
    // and that answer has no edit's id).
    this.worker.onmessage = ({ data }) => {
      if (data.id === item.job.id) answered(data);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.end();
      answered({ type: 'failed', id: item.job.id, cause: 'crash',
        messages: event.message ? [event.message] : [] });
    };
    this.worker.postMessage({ mode: 'edit', ...item.job }, [item.job.bytes.buffer]);
  }
}

// A plain loop: the lists are typed arrays of thousands of values, compared at every edit.
function sameArray(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// How two problem lists differ: 'none', 'lines' (the same diagnostics in the same order, some
// on other lines) or 'all'.
export function problemsChange(a, b) {
  if (a.count !== b.count || !['files', 'columns', 'endColumns', 'severities', 'ends', 'texts']
    .every((key) => sameArray(a[key], b[key]))) {
    return 'all';
  }
  return sameArray(a.lines, b.lines) ? 'none' : 'lines';
}

// How the topics of two conversions of a file differ (`index` of each tells a topic's line):
// 'none', 'lines' (the same names, some on other lines) or 'names'.
export function topicsChange(a, aIndex, b, bIndex) {
  if (a.count !== b.count || !sameArray(a.bytes, b.bytes) || !sameArray(a.sources, b.sources) ||
      !sameArray(a.ends, b.ends) || !sameArray(a.sourceEnds, b.sourceEnds)) {
    return 'names';
  }
  if (!aIndex || !bIndex) return aIndex === bIndex ? 'none' : 'names';
  for (let i = 0; i < a.count; i++) {
    if (aIndex.lineNumber(a.piece(i)) !== bIndex.lineNumber(b.piece(i))) return 'lines';
  }
  return 'none';
}
