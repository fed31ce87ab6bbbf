// The page: files in, one worker per conversion, the panes, topics, problems and downloads.
// Nothing from a file is ever parsed as HTML: every piece of it reaches the page as textContent.
import { PairedView } from './panes.js';
import { decode, encode, nameKey } from './text.js';
import { freeName, makeZip } from './zip.js';
import * as session from './session.js';
import { LineIndex, LineIndexBuilder, ProblemList, TopicList } from './lines.js';
import { Language, byteOrder } from './language.js';
import { EditChecker, problemsChange, topicsChange } from './live.js';

const $ = (id) => document.getElementById(id);
const workerScript = () => new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const MAX_LISTED = 500;  // topics listed at once; the filter finds the others
const LIST_WINDOW = 200;  // problems listed at once, around the current one
// Conversions at once; the other files wait their turn ('queued'), so that a drop of many
// files does not start a worker and a wasm memory for each.
const MAX_WORKERS = Math.max(1, navigator.hardwareConcurrency || 4);
const TOO_LARGE_TO_SHOW = 2 ** 31;  // bytes: a source this large converts but is not shown

const state = {
  docs: [],  // {id, name, outName, file, status, percent(s), worker, output, index, topics,
             //  problems, counts: {errors, warnings}, messages}
  current: null,
  nextId: 1,
  problems: new ProblemList(),  // the one list shown, in the checker's order
  problemDocs: [],              // the files its file numbers stand for
  primary: new Uint32Array(0),  // the errors and warnings the filters let through, as indices
  problemAt: -1,                // into `problems`: the current one, as an index into `primary`
  windowStart: 0,               // the first of `primary` the list shows
  topics: new Map(),  // name key -> {doc, piece}
  checkNotes: [],     // what the joint check of the files could not do, in words
  forgotten: [],      // {name, size} of the last session's files too large to keep
};

function outNameOf(name) {
  return /\.tav$/i.test(name) ? `${name.slice(0, -4)}.hlp` : `${name}.hlp`;
}

// The download's name, unique among the files even where case does not count (as in a .zip
// unpacked onto such a file system): "x" and "x.tav" would both be "x.hlp".
function uniqueOutName(name) {
  const base = outNameOf(name);
  const taken = (n) => state.docs.some((d) => d.outName.toLowerCase() === n.toLowerCase());
  let candidate = base;
  for (let n = 2; taken(candidate); n++) candidate = `${base.slice(0, -4)} (${n}).hlp`;
  return candidate;
}

// A name of the page's own for the worker's file system: the user's name, free of "/" and of
// the line feed that separates the names handed to the checker.
function cleanName(name) {
  return name.replace(/[/\\\0\r\n]/g, '_') || 'unnamed.tav';
}

// `clean`, made unique among the files listed.
function uniqueName(clean) {
  let candidate = clean;
  for (let n = 2; state.docs.some((d) => d.name === candidate); n++) {
    candidate = clean.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
  }
  return candidate;
}

const view = new PairedView($('source-pane'), $('result-pane'), {
  encoding: () => $('encoding').value,
  topicExists: (bytes) => state.topics.has(nameKey(bytes)),
  jump: (bytes) => jumpToTopic(nameKey(bytes)),
  problems: (doc, from, to) => problemsOn(doc, from, to),
  spans: (pieces) => askSpans(pieces),
  // The rows of an edit's conversion are drawn: the result pane shows that edit.
  drawn: (doc, index) => { if (index === doc.index) doc.shownEdit = doc.convertedEdit; },
});

// The language features, asked of the library that holds the page's files. What they last
// said stays beside the file's message, which each conversion writes again, until an edit.
let languageNote = '';
const language = new Language({
  docs: () => state.docs,
  encoding: () => $('encoding').value,
  say: (text) => { languageNote = text; showMessage(); },
  goTo: ({ name, line, column }) => jump(name, line, column),
  addFiles: (files) => addFiles(files),
  editing: () => editing,
});

// The worker that tells the spans of the lines in view, started with the page (so that its
// library is loaded before a large conversion needs the memory) and kept: one library off the
// page's thread, asked once for each range of lines read.
const analyst = { worker: null, next: 1, waiting: new Map(), capacity: 0 };

function startAnalyst() {
  if (!analyst.worker) {
    analyst.worker = workerScript();
    analyst.worker.onmessage = ({ data }) => {
      const answer = analyst.waiting.get(data.id);
      analyst.waiting.delete(data.id);
      if (data.capacity) analyst.capacity = data.capacity;
      if (answer) answer(data.type === 'spans' ? data.records : null);
    };
    analyst.worker.onerror = (event) => {
      event.preventDefault();
      for (const answer of analyst.waiting.values()) answer(null);
      analyst.waiting.clear();
    };
    analyst.worker.postMessage({ mode: 'spans', id: 0, pieces: [] });
  }
}

function askSpans(pieces) {
  startAnalyst();
  const id = analyst.next++;
  return new Promise((resolve) => {
    analyst.waiting.set(id, resolve);
    analyst.worker.postMessage({ mode: 'spans', id, pieces });
  });
}

function newDoc(file, name, outName) {
  return { id: state.nextId++, name, outName, file, status: 'queued', percent: 0, worker: null,
    output: null, index: null, topics: new TopicList(), problems: new ProblemList(),
    counts: NO_PROBLEMS, messages: [], percents: [] };
}

// A fresh conversion of `file` in the place of `old`, under its names; `old`'s worker ends. Once
// converted, it is shown where `old` was scrolled to, if it was in view.
function replaceDoc(old, file) {
  const doc = newDoc(file, old.name, old.outName);
  doc.shownFrom = view.doc === old ? view.top : old.shownFrom;
  // The names the file defined when last converted, offered while it converts again (each
  // keystroke in the editor does) rather than none.
  doc.lastTopics = old.status === 'done' ? old.topics : old.lastTopics;
  state.docs[state.docs.indexOf(old)] = doc;
  endWorkers(old);
  if (state.current === old) state.current = doc;
  return doc;
}

// A file dropped again under a name already listed (an edited copy, a second paste) takes the
// place of the one listed, rather than standing beside it as a second copy of its topics. Two
// files of one name in one drop are both kept, the second under a name made unique.
function addFiles(files) {
  const added = new Set();
  let replaced = false;
  for (const file of files) {
    const clean = cleanName(file.name);
    const old = state.docs.find((d) => d.name === clean && !added.has(d));
    let doc;
    if (old) {
      doc = replaceDoc(old, file);
      replaced = true;
    } else {
      const name = uniqueName(clean);
      doc = newDoc(file, name, uniqueOutName(name));
      state.docs.push(doc);
    }
    added.add(doc);
  }
  startQueued();
  if (replaced) rebuildProject();
  state.forgotten = state.forgotten.filter((f) => !state.docs.some((d) => d.name === f.name));
  renderFiles();
  if (!state.current) state.current = added.values().next().value || null;
  if (added.has(state.current)) select(state.current);
  session.keepFiles(state.docs);
}

// A cancelled or failed conversion, started again from the same File.
function convertAgain(doc) {
  const fresh = replaceDoc(doc, doc.file);
  startQueued();
  rebuildProject();
  renderFiles();
  if (state.current === fresh) select(fresh);
}

const working = (doc) => doc.status === 'converting' || doc.status === 'analysing';

function startQueued() {
  let running = state.docs.filter(working).length;
  for (const doc of state.docs) {
    if (running >= MAX_WORKERS) break;
    if (doc.status === 'queued') {
      start(doc);
      running++;
    }
  }
}

// A dropped file is converted by the command's run in one worker and analysed in another beside
// it: the rows are shown as the analysis tells where they are (the result's once the run has
// written them), the output is offered once the run has written it all, and the file is done
// when both have ended.
function start(doc) {
  doc.status = 'converting';
  doc.parts = [];  // the output's mebibytes written so far
  doc.pieces = new LineIndexBuilder();
  doc.analysed = 0;
  const failed = (cause, messages) => {
    finish(doc, 'failed');
    announce(`${doc.name} was not converted.`);
    doc.output = null;
    doc.messages = messages;
    doc.cause = cause;
    rebuildProject();
    renderFiles();
    if (doc === state.current) select(doc);
  };
  const crashed = (event) => {
    event.preventDefault();
    failed('crash', event.message ? [event.message] : []);
  };
  doc.worker = workerScript();
  doc.worker.onerror = crashed;
  doc.worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      doc.percent = data.percent;
      doc.percents.push(data.percent);
      updateProgress(doc);
    } else if (data.type === 'output') {
      doc.parts.push(data.blob);
      doc.outputSoFar = null;
      showSoFar(doc);
    } else if (data.type === 'failed') {
      failed(data.cause, data.messages);
    } else if (data.type === 'converted') {
      // The output is complete: it downloads from now on, while the analysis may go on.
      doc.output = data.blob;
      doc.messages = data.messages;
      doc.converted = data;
      doc.worker.terminate();
      doc.worker = null;
      doc.parts = [];
      workerEnded(doc);
    }
  };
  doc.analyser = workerScript();
  doc.analyser.onerror = crashed;
  doc.analyser.onmessage = ({ data }) => {
    if (data.type === 'pieces') {
      doc.pieces.add(data.starts, data.lengths, data.continues);
      doc.analysed = data.percent;
      doc.capacity = data.capacity;
      if (doc.status === 'analysing') updateProgress(doc);
      showProblemCount();
      showSoFar(doc);
    } else if (data.type === 'failed') {
      failed(data.cause, data.messages);
    } else if (data.type === 'indexed') {
      doc.indexed = data;
      doc.analyser.terminate();
      doc.analyser = null;
      workerEnded(doc);
    }
  };
  doc.worker.postMessage({ file: doc.file, name: doc.name, outName: doc.outName });
  doc.analyser.postMessage({ mode: 'index', file: doc.file });
}

// One of a file's two workers has ended: 'analysing' while only the run has, done when both
// have.
function workerEnded(doc) {
  const { converted, indexed } = doc;
  if (converted && !indexed) {
    doc.status = 'analysing';
  } else if (converted && indexed) {
    doc.index = indexed.indexed ? doc.pieces.finish(doc.file.size, indexed.capacity) : null;
    doc.pieces = null;
    doc.topics = new TopicList(indexed.topics);
    doc.problems = new ProblemList(indexed.problems);
    doc.counts = countProblems(doc.problems);
    doc.elapsed = Math.max(converted.elapsed, indexed.elapsed);
    doc.resources = [...converted.resources, ...indexed.resources];
    doc.wasmBytes = converted.wasmBytes + indexed.wasmBytes;
    finish(doc, 'done');
    rebuildProject();
    announce(`${doc.name} converted: ${statusText(doc)}.`);
  } else {
    return;
  }
  renderFiles();
  if (doc === state.current) select(doc);
}

// The rows of a file still converting, as far as they are known, shown at most every
// SO_FAR_EVERY ms while it is in view.
const SO_FAR_EVERY = 250;
function showSoFar(doc, now = performance.now()) {
  // A file converted again in the place of one in view is shown once done, where that one was.
  if (doc !== state.current || doc.shownFrom !== undefined || !doc.pieces || !doc.capacity ||
      now - (doc.shownAt || 0) < SO_FAR_EVERY) {
    return;
  }
  doc.shownAt = now;
  doc.index = doc.pieces.soFar(doc.capacity);
  if (!doc.output) doc.outputSoFar ??= new Blob(doc.parts);
  view.show(doc);
}

function endWorkers(doc) {
  for (const worker of [doc.worker, doc.analyser]) if (worker) worker.terminate();
  doc.worker = null;
  doc.analyser = null;
}

function finish(doc, status) {
  doc.status = status;
  endWorkers(doc);
  startQueued();
}

function cancel(doc) {
  if (!doc.worker && !doc.analyser && doc.status !== 'queued') return;
  finish(doc, 'cancelled');
  rebuildProject();
  renderFiles();
  if (doc === state.current) select(doc);
}

function remove(doc) {
  const at = state.docs.indexOf(doc);
  const focused = $('files').contains(document.activeElement);
  state.docs = state.docs.filter((d) => d !== doc);
  session.keepFiles(state.docs);
  finish(doc, doc.status);
  if (state.current === doc) state.current = null;
  rebuildProject();
  renderFiles();
  select(state.current || state.docs[0] || null);
  // The focus goes on to the file that took the removed one's place, or to "Open files…".
  if (focused) {
    const names = $('files').querySelectorAll('.file-name');
    (names[Math.min(at, names.length - 1)] || $('pick')).focus();
  }
}

// The files converted, in the order a project's files are checked in: their names in byte
// order, as the language server takes them.
function convertedDocs() {
  return state.docs.filter((d) => d.status === 'done').sort((a, b) => byteOrder(a.name, b.name));
}

// The topics of every converted file, for the list and the jumps; the problems of all files.
// Files converted one by one are then checked together, as one help project, so that a
// reference into another file resolves and a topic defined in two files is found.
// `checked` ({docs, problems, unreadable, edited, topics}), the joint check of an edit of
// `edited`, is shown as it is when it was made of the files converted now; the lists are drawn
// again only where they changed (`topics`, as topicsChange tells).
function rebuildProject(checked = null) {
  state.topics = new Map();
  const done = convertedDocs();
  for (const doc of done) {
    for (let i = 0; i < doc.topics.count; i++) {
      const key = nameKey(doc.topics.name(i));
      if (!state.topics.has(key)) state.topics.set(key, { doc, piece: doc.topics.piece(i) });
    }
  }
  if (state.checker) state.checker.terminate();
  state.checker = null;
  state.checking = false;
  state.checkNotes = [];
  const busy = state.docs.some((d) => working(d) || d.status === 'queued');
  if (checked && checked.docs.length === done.length && checked.docs.every((d, i) => d === done[i])) {
    state.checkNotes = unreadableNotes(checked.unreadable, done);
    done.forEach((doc, f) => { doc.counts = countProblems(checked.problems, f); });
    const shown = state.problemDocs.length === done.length &&
      state.problemDocs.every((d, i) => d === done[i]);
    const change = shown ? problemsChange(state.problems, checked.problems) : 'all';
    if (change === 'none') {
      markEditor();
    } else if (change === 'lines') {
      moveProblems(checked.problems);
    } else {
      showProblems(checked.problems, done);
    }
    if (checked.topics === 'none') return;
    if (checked.topics === 'lines') {
      placeTopics(checked.edited);
      return;
    }
  } else if ((done.length > 1 || done.some((d) => !d.problems)) && !busy) {
    state.checking = true;
    const worker = workerScript();
    state.checker = worker;
    const ended = (notes, list) => {
      worker.terminate();
      state.checker = null;
      state.checking = false;
      state.checkNotes = notes;
      done.forEach((doc, f) => { doc.counts = countProblems(list, f); });
      showProblems(list, done);
      renderFiles();
      select(state.current);
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'checked') {
        ended(unreadableNotes(data.unreadable, done), new ProblemList(data.problems));
      } else if (data.type === 'failed') {
        ended([`The files could not be checked together: ${data.messages.join(' ')}`],
          new ProblemList());
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      ended([`The files could not be checked together: ${event.message || 'the checker stopped'}`],
        new ProblemList());
    };
    worker.postMessage({ mode: 'check', files: done.map((d) => ({ file: d.file })) });
    showProblems(new ProblemList(), []);
  } else {
    // An edited file's own problems are not known while other files stand beside it.
    for (const doc of done) doc.counts = countProblems(doc.problems || new ProblemList());
    showProblems(done.length && done[0].problems || new ProblemList(), done);
  }
  renderTopics();
}

function unreadableNotes(unreadable, docs) {
  return unreadable.map((i) => `${docs[i].name} could not be read for the joint check.`);
}

const NO_PROBLEMS = { errors: 0, warnings: 0 };

// The errors and warnings of `list` (of its file number `file` only, if given); a note belongs
// to the error before it and is not counted.
function countProblems(list, file = -1) {
  const counts = { errors: 0, warnings: 0 };
  for (let i = 0; i < list.count; i++) {
    if (file >= 0 && list.files[i] !== file) continue;
    const severity = list.severity(i);
    if (severity === 'error') counts.errors++;
    else if (severity === 'warning') counts.warnings++;
  }
  return counts;
}

// "2 errors, 1 warning", or '' for none.
function countsText({ errors, warnings }) {
  return [errors && plural(errors, 'error'), warnings && plural(warnings, 'warning')]
    .filter(Boolean).join(', ');
}

// The problems shown: one list in the checker's order (by file and line, each note right after
// its diagnostic), its file numbers those of `docs`. The errors and warnings of each file are
// also kept in line order, for the marks in the panes.
function showProblems(list, docs) {
  state.problems = list;
  state.problemDocs = docs;
  state.byDoc = new Map(docs.map((doc) => [doc, []]));
  for (let k = 0; k < list.count; k++) {
    if (list.severity(k) !== 'note') state.byDoc.get(docs[list.files[k]]).push(k);
  }
  state.problemAt = -1;
  state.windowStart = 0;
  renderProblems();
}

// The errors and warnings of `doc` on input lines from..to, each {column, severity, text,
// current}, by line.
function problemsOn(doc, from, to) {
  const found = new Map();
  const ks = state.byDoc && state.byDoc.get(doc);
  if (!ks) return found;
  const list = state.problems;
  let lo = 0;
  let hi = ks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list.lines[ks[mid]] < from) lo = mid + 1; else hi = mid;
  }
  const current = state.problemAt >= 0 ? state.primary[state.problemAt] : -1;
  for (let n = lo; n < ks.length && list.lines[ks[n]] <= to; n++) {
    const k = ks[n];
    const line = list.lines[k];
    if (!found.has(line)) found.set(line, []);
    found.get(line).push({ column: list.columns[k], severity: list.severity(k),
      text: `${list.severity(k)}: ${list.text(k)}`, current: k === current });
  }
  return found;
}

function statusText(doc) {
  switch (doc.status) {
    case 'converting': return `${doc.percent}%`;
    case 'analysing': return `converted; analysing ${doc.analysed}%`;
    case 'done': return countsText(doc.counts) || '✓ no problems';
    case 'cancelled': return 'cancelled';
    case 'failed': return 'not converted';
    default: return doc.status;
  }
}

// Draws `list` anew with `items`. The focus stays on the control it was on, found again by its
// data-key, or else on the one its data-home names (the file's name): a keyboard user is not
// thrown back to the page's start each time a file finishes or the files are checked together.
function redraw(list, items) {
  const was = list.contains(document.activeElement) ? document.activeElement : null;
  list.replaceChildren(...items);
  if (!was) return;
  const find = (key) => key && list.querySelector(`[data-key="${CSS.escape(key)}"]`);
  const again = find(was.dataset.key) || find(was.dataset.home);
  if (again) again.focus({ preventScroll: true });
}

function fileButton(doc, kind, text, label, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = kind;
  button.textContent = text;
  if (label) button.setAttribute('aria-label', label);
  button.dataset.key = `${kind}:${doc.name}`;
  button.dataset.home = `file-name:${doc.name}`;
  button.addEventListener('click', action);
  return button;
}

function renderFiles() {
  const items = state.docs.map((doc) => {
    const li = document.createElement('li');
    li.className = `file ${doc.status}`;
    li.dataset.id = String(doc.id);
    const pick = fileButton(doc, 'file-name', doc.name, null, () => select(doc));
    pick.setAttribute('aria-current', doc === state.current ? 'true' : 'false');
    const status = document.createElement('span');
    status.className = 'status';
    status.textContent = statusText(doc);
    // A screen reader on the file's name also says how its conversion stands.
    status.id = `status-${doc.id}`;
    pick.setAttribute('aria-describedby', status.id);
    li.append(pick);
    if (working(doc) || doc.status === 'queued') {
      const bar = document.createElement('progress');
      bar.max = 100;
      bar.value = doc.status === 'analysing' ? doc.analysed : doc.percent;
      bar.setAttribute('aria-label', `Converting ${doc.name}`);
      li.append(bar, fileButton(doc, 'cancel', 'Cancel', `Cancel converting ${doc.name}`,
        () => cancel(doc)), status);
    } else {
      const actions = document.createElement('span');
      actions.className = 'actions';
      if (doc.status === 'cancelled' || doc.status === 'failed') {
        actions.append(fileButton(doc, 'again', 'Convert again', `Convert ${doc.name} again`,
          () => convertAgain(doc)));
      }
      actions.append(fileButton(doc, 'remove', '×', `Remove ${doc.name}`, () => remove(doc)));
      li.append(status, actions);
    }
    return li;
  });
  redraw($('files'), items);
  homeFile();
  $('drop-hint').hidden = state.docs.length > 0;
  // The files of the last session too large to keep: named, to be opened again.
  const forgotten = state.forgotten.map(({ name, size }) => {
    const li = document.createElement('li');
    li.textContent = `${name} (${megabytes(size)}) was open: too large to keep, open it again`;
    return li;
  });
  $('forgotten').replaceChildren(...forgotten);
  $('download-all').disabled = !state.docs.some((d) => d.output);
}

// The file list is one Tab stop, the current file's name (or the first); the arrows go through
// its controls.
function homeFile() {
  const names = [...$('files').querySelectorAll('.file-name')];
  const home = names[state.docs.indexOf(state.current)] || names[0];
  for (const button of $('files').querySelectorAll('button')) {
    button.tabIndex = button === home ? 0 : -1;
  }
}

function updateProgress(doc) {
  const li = $('files').querySelector(`li[data-id="${doc.id}"]`);
  if (!li) return;
  const bar = li.querySelector('progress');
  if (bar) bar.value = doc.status === 'analysing' ? doc.analysed : doc.percent;
  li.querySelector('.status').textContent = statusText(doc);
  if (doc === state.current) {
    $('current-info').textContent =
      doc.status === 'analysing' ? statusText(doc) : `converting: ${doc.percent}%`;
  }
}

// The problems counted, and while a file is analysed how far that has come: its problems are
// not among them yet.
function showProblemCount() {
  const { errors, warnings } = state.total || NO_PROBLEMS;
  const counts = `${plural(errors, 'error')}, ${plural(warnings, 'warning')}`;
  const busy = state.docs.find(working);
  const text = state.checking ? '(checking the files together…)'
    : busy ? `(${counts} so far; analysing ${busy.name}: ${busy.analysed}%)` : `(${counts})`;
  const count = $('problem-count');
  if (count.textContent !== text) count.textContent = text;
}

function plural(n, word) { return `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`; }

// What the command would say, in words.
function messageOf(doc) {
  if (doc.status === 'failed') {
    const said = doc.messages.length ? ` The converter says: “${doc.messages.join(' ')}”.` : '';
    switch (doc.cause) {
      case 'crash': return `The converter stopped while converting ${doc.name}.${said}`;
      case 'load':
        return `The converter could not be loaded, so ${doc.name} was not converted.${said}`;
      case 'error': return `The converter failed on ${doc.name}, so it was not converted.${said}`;
      default: return `${doc.name} could not be read, so it was not converted.${said}`;
    }
  }
  if (doc.status === 'cancelled') return `The conversion of ${doc.name} was cancelled.`;
  if (doc.status === 'done' && doc.file.size === 0) {
    return `${doc.name} is empty: its conversion is an empty file.`;
  }
  if (doc.status === 'done' && !doc.index) {
    // The panes need every line's position in the source, which stops at 2 GiB.
    return doc.file.size >= TOO_LARGE_TO_SHOW
      ? `${doc.name} is too large to show side by side; the download is complete.`
      : `${doc.name} could not be read again to show it side by side; the download is complete.`;
  }
  if (doc.status === 'done' && doc.messages.length) return doc.messages.join(' ');
  return '';
}

// What is said of the file in view; what the joint check could not do concerns every file, so
// it shows whichever is in view. The line is a live region: written only when it changes, so
// that a screen reader does not read the same words again each time the view is drawn.
function showMessage() {
  const doc = state.current;
  say([doc ? messageOf(doc) : '', ...state.checkNotes, languageNote].filter(Boolean).join(' '));
}

// Tells a screen reader what finished, without moving the focus.
function announce(text) {
  $('announce').textContent = text;
}

function say(text) {
  const line = $('message');
  if (line.textContent !== text) line.textContent = text;
}

// `again`: the file in view, converted again after an edit (the topics are drawn by then).
function select(doc, again = false) {
  if (editing && (!doc || doc.name !== editing.name)) stopEditing();
  state.current = doc;
  if (doc && !again) session.keepChoice('current', doc.name);
  $('current-name').textContent = doc ? doc.name : 'No file yet';
  for (const [id, what] of [['source-pane', 'Source'], ['result-pane', 'Result']]) {
    $(id).setAttribute('aria-label', doc ? `${what} of ${doc.name}` : what);
  }
  const info = $('current-info');
  if (!doc) {
    info.textContent = '';
  } else if (doc.status === 'done' && doc.index) {
    const lines = lineCount(doc);
    info.textContent = `${plural(lines, 'line')} · ${countsText(doc.counts) || 'no problems'}`;
  } else if (doc.status === 'converting') {
    info.textContent = `converting: ${doc.percent}%`;
  } else {
    info.textContent = statusText(doc);
  }
  showMessage();
  $('edit').disabled = !(doc && doc.status === 'done' && doc.file.size <= session.KEPT_LIMIT);
  $('download-source').disabled = !doc;
  const one = $('download-one');
  one.disabled = !(doc && doc.output);
  one.textContent = doc && doc.output ? `Download ${doc.outName}` : 'Download .hlp';
  if (again && view.doc === doc && view.lines && view.lines.index === doc.index) {
    // Drawn already.
  } else if (doc && working(doc) && doc.index) {
    view.show(doc);  // the rows so far
  } else if (doc && doc.status === 'done') {
    view.show(doc, doc.shownFrom);
    doc.shownFrom = undefined;  // shown again later, it starts from its top
  } else {
    view.show(null);
  }
  for (const button of $('files').querySelectorAll('.file-name')) {
    const li = button.closest('li');
    button.setAttribute('aria-current', doc && li.dataset.id === String(doc.id) ? 'true' : 'false');
  }
  homeFile();
  if (!again) renderTopics();
}

// Every topic of the files converted, in their order under each file's name: its name as the
// source writes it, its line beside it and its encoded name below; the whole on hover. The
// filter looks in both names.
function renderTopics() {
  const filter = $('topic-filter').value.toLowerCase();
  const encoding = $('encoding').value;
  const items = [];
  let listed = 0;
  let more = 0;
  for (const doc of state.docs.filter((d) => d.status === 'done')) {
    const topics = doc.topics;
    let headed = false;
    for (let i = 0; i < topics.count; i++) {
      const source = decode(topics.source(i), encoding);
      const name = decode(topics.name(i), encoding);
      if (filter && !source.toLowerCase().includes(filter) && !name.toLowerCase().includes(filter)) {
        continue;
      }
      if (listed >= MAX_LISTED) { more++; continue; }
      if (!headed) {
        const head = document.createElement('li');
        head.className = 'topic-file';
        head.textContent = doc.name;
        items.push(head);
        headed = true;
      }
      const piece = topics.piece(i);
      const line = topicLine(doc, piece);
      const li = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.tabIndex = listed++ ? -1 : 0;
      button.dataset.key = `topic:${doc.id}:${i}`;
      const parts = [['src', source], ['enc', name], ['at', line]].map(([cls, text]) => {
        const span = document.createElement('span');
        span.className = cls;
        span.textContent = text;
        return span;
      });
      button.append(...parts);
      labelTopic(button, doc, source, name, line);
      button.addEventListener('click', () => {
        if (doc !== state.current) select(doc);
        if (doc.index) view.reveal(piece);
      });
      li.append(button);
      items.push(li);
    }
  }
  if (more) {
    const li = document.createElement('li');
    li.className = 'more';
    li.textContent = `… ${plural(more, 'more topic')}; filter to find them`;
    items.push(li);
  }
  redraw($('topics'), items);
}

// A topic's line in its file as its entry shows it; none while the file has no line index.
function topicLine(doc, piece) {
  return doc.index ? String(doc.index.lineNumber(piece)) : '';
}

// What a topic's entry says whole: on hover, and to a screen reader.
function labelTopic(button, doc, source, name, line) {
  const where = line ? `${doc.name}, line ${line}` : doc.name;
  button.setAttribute('aria-label', `${source} (${name}), ${where}`);
  button.title = `${source} — ${name} — ${where}`;
}

// The lines of `doc`'s topics listed, told anew: its topics are the same, some on other lines.
function placeTopics(doc) {
  const prefix = `topic:${doc.id}:`;
  for (const button of $('topics').querySelectorAll('button[data-key]')) {
    if (!button.dataset.key.startsWith(prefix)) continue;
    const i = Number(button.dataset.key.slice(prefix.length));
    const line = topicLine(doc, doc.topics.piece(i));
    const at = button.querySelector('.at');
    if (at.textContent === line) continue;
    at.textContent = line;
    labelTopic(button, doc, button.querySelector('.src').textContent,
      button.querySelector('.enc').textContent, line);
  }
}

// A list that is one Tab stop: the arrows, Home and End move the focus among its buttons, and
// the one focused last is the one Tab comes back to.
function roving(list) {
  list.addEventListener('keydown', (e) => {
    const buttons = [...list.querySelectorAll('button')];
    const at = buttons.indexOf(document.activeElement);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[e.key];
    if (to === undefined || at < 0) return;
    e.preventDefault();
    const next = buttons[Math.max(0, Math.min(to, buttons.length - 1))];
    for (const b of buttons) b.tabIndex = b === next ? 0 : -1;
    next.focus();
  });
}

// A jump is an entry of the page's history: the place left is written into the entry it leaves,
// so that Back returns there and Forward to the topic again. A place is the file's name (a
// file edited is another conversion, under the same name), where both panes are scrolled to,
// the line marked and, in the editor, the cursor.
function here() {
  const doc = state.current;
  return { name: doc.name, top: view.top, marked: view.marked,
    cursor: editing && editing.name === doc.name ? editing.handle.cursor() : null };
}

// Goes to line `line`, byte `column` of file `name`, as a jump.
function jump(name, line, column) {
  const doc = state.docs.find((d) => d.name === name);
  if (!doc) return;
  if (state.current) history.replaceState(here(), '');
  if (doc !== state.current) select(doc);
  if (doc.index) view.reveal(doc.index.pieceOf(line, column).piece);
  if (editing && editing.name === name) editing.handle.reveal(line, column);
  history.pushState(here(), '');
}

// The topic a reference of the panes names (by its key), first defined in the files' order.
function jumpToTopic(key) {
  const at = state.topics.get(key);
  if (at && at.doc.index) jump(at.doc.name, at.doc.index.lineNumber(at.piece), 1);
}

async function returnTo(place) {
  const doc = place && state.docs.find((d) => d.name === place.name);
  if (!doc) return;
  if (doc !== state.current) select(doc);
  // A file converting again (edited) is in the editor, which is where its place is.
  if (doc.status === 'done') view.place(place.top, place.marked);
  if (place.cursor === null || place.cursor === undefined) return;
  // A place left in the editor is edited again, with its cursor where it was.
  if (!editing) await startEditing();
  if (editing && editing.name === doc.name) editing.handle.setCursor(place.cursor);
}

// Makes primary problem `i` (wrapping around) the current one: its file shown, both panes at its
// line and column, the list scrolled to it and the line above the list naming it.
function showProblem(i, focus = false) {
  const primary = state.primary;
  if (!primary.length) return;
  state.problemAt = (i + primary.length) % primary.length;
  const k = primary[state.problemAt];
  const doc = state.problemDocs[state.problems.files[k]];
  if (doc !== state.current) select(doc);
  if (doc.index) {
    const at = doc.index.pieceOf(state.problems.lines[k], state.problems.columns[k]);
    view.reveal(at.piece, at.column);
  }
  if (editing && editing.name === doc.name) {
    editing.handle.reveal(state.problems.lines[k], state.problems.columns[k]);
  }
  if (state.problemAt < state.windowStart || state.problemAt >= state.windowStart + LIST_WINDOW) {
    state.windowStart = Math.max(0, state.problemAt - (LIST_WINDOW >> 2));
  }
  renderProblems();
  const item = $('problems').querySelector('button[aria-current="true"]');
  if (item) {
    item.scrollIntoView({ block: 'nearest' });
    if (focus) item.focus({ preventScroll: true });
  }
}

// The errors and warnings the filter buttons let through, as indices into the list.
function filterProblems() {
  const errors = $('show-errors').getAttribute('aria-pressed') === 'true';
  const warnings = $('show-warnings').getAttribute('aria-pressed') === 'true';
  const list = state.problems;
  const primary = [];
  for (let i = 0; i < list.count; i++) {
    const severity = list.severity(i);
    if ((severity === 'error' && errors) || (severity === 'warning' && warnings)) primary.push(i);
  }
  state.primary = Uint32Array.from(primary);
}

const MARKS = { error: '✖', warning: '⚠', note: 'ℹ' };

// The entry of problem `k`, primary problem `n` or a note that goes with it.
function problemItem(k, n, note = false) {
  const severity = state.problems.severity(k);
  const li = document.createElement('li');
  li.className = `problem ${severity}`;
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = problemText(k);
  // One Tab stop for the list: the current entry (or the first); the arrows move inside. A note
  // goes with the error before it, and selecting it selects that error.
  const current = !note && (n === state.problemAt || (state.problemAt < 0 && n === state.windowStart));
  button.tabIndex = current ? 0 : -1;
  button.dataset.key = note ? `note:${k}` : `problem:${n}`;
  if (!note) button.setAttribute('aria-current', n === state.problemAt ? 'true' : 'false');
  button.addEventListener('click', () => showProblem(n));
  li.append(button);
  return li;
}

function moreItem(text, start) {
  const li = document.createElement('li');
  li.className = 'more';
  const button = document.createElement('button');
  button.type = 'button';
  button.tabIndex = -1;
  button.textContent = text;
  button.addEventListener('click', () => { state.windowStart = start; renderProblems(); });
  li.append(button);
  return li;
}

// The list: a window of LIST_WINDOW errors and warnings around the current one, each note after
// its error, under a heading per file with its counts; what lies outside the window is one entry
// each way. The line above it names the current problem.
function renderProblems() {
  filterProblems();
  const list = state.problems;
  const primary = state.primary;
  state.total = countProblems(list);
  showProblemCount();
  const start = Math.min(state.windowStart, Math.max(0, primary.length - LIST_WINDOW));
  const end = Math.min(primary.length, start + LIST_WINDOW);
  const items = [];
  if (start > 0) items.push(moreItem(`… ${plural(start, 'earlier problem')}`, Math.max(0, start - LIST_WINDOW)));
  let file = -1;
  for (let n = start; n < end; n++) {
    const k = primary[n];
    if (list.files[k] !== file) {
      file = list.files[k];
      const doc = state.problemDocs[file];
      const head = document.createElement('li');
      head.className = 'problem-file';
      head.textContent = `${doc.name} — ${countsText(doc.counts)}`;
      items.push(head);
    }
    items.push(problemItem(k, n));
    for (let note = k + 1; note < list.count && list.severity(note) === 'note'; note++) {
      items.push(problemItem(note, n, true));
    }
  }
  if (end < primary.length) items.push(moreItem(`… ${plural(primary.length - end, 'more problem')}`, end));
  redraw($('problems'), items);
  // A list longer than its room stands apart from the page's layout (see the stylesheet); one
  // that fits takes the height of its entries.
  const listed = $('problems');
  listed.parentElement.classList.toggle('full', listed.scrollHeight > listed.clientHeight);
  markEditor();
  renderProblemStatus();
  view.render();
}

// The line above the list, naming the current problem.
function renderProblemStatus() {
  const { primary } = state;
  const status = $('problem-status');
  if (state.problemAt >= 0 && state.problemAt < primary.length) {
    const k = primary[state.problemAt];
    status.textContent = `problem ${(state.problemAt + 1).toLocaleString('en')} of ` +
      `${primary.length.toLocaleString('en')}: ${problemText(k, false)}`;
  } else {
    status.textContent = primary.length ? `${plural(primary.length, 'problem')}; F8 goes to the first` : '';
  }
  status.title = status.textContent;  // whole on hover, where the line is too narrow for it
}

// Problem `k` as the checker writes it, after its mark.
function problemText(k, marked = true) {
  const list = state.problems;
  const severity = list.severity(k);
  const doc = state.problemDocs[list.files[k]];
  return `${marked ? `${MARKS[severity]} ` : ''}${doc.name}:${list.lines[k]}:${list.columns[k]}: ` +
    `${severity}: ${list.text(k)}`;
}

// `list`, the problems shown but on other lines (an edit moved them), takes their place: the
// entries listed tell their new lines, the current one stays current.
function moveProblems(list) {
  state.problems = list;
  for (const button of $('problems').querySelectorAll('.problem button')) {
    const [kind, n] = button.dataset.key.split(':');
    const text = problemText(kind === 'note' ? Number(n) : state.primary[Number(n)]);
    if (button.textContent !== text) button.textContent = text;
  }
  renderProblemStatus();
  markEditor();
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function downloadAll() {
  await Promise.all(state.docs.map(converted));
  const ready = state.docs.filter((d) => d.output);
  if (!ready.length) return;
  const button = $('download-all');
  button.disabled = true;
  say('Writing the .zip…');
  try {
    // Each source as it now is (edited here, say) beside its result; the results keep the
    // names they download under, a source whose name an entry has already gets a number.
    const taken = new Set(ready.map((d) => d.outName.toLowerCase()));
    const entries = ready.flatMap((d) => [{ name: freeName(d.name, taken), blob: d.file },
      { name: d.outName, blob: d.output }]);
    const zip = await makeZip(entries);
    download(zip, 'tv2bk-converted.zip');
    // A file with no result yet (converting again after an edit, say, or cancelled) is named,
    // not left out in silence.
    const zipped = new Set(ready);
    const left = state.docs.filter((d) => !zipped.has(d)).map((d) => d.name);
    if (left.length) {
      const more = left.length > 3 ? ` and ${plural(left.length - 3, 'other')}` : '';
      say(`Not in the .zip, having no result yet: ${left.slice(0, 3).join(', ')}${more}.`);
    } else {
      showMessage();
    }
  } catch (error) {
    say(`The .zip could not be written: ${error.message}. Each file still downloads on its own.`);
  } finally {
    button.disabled = false;
  }
}

async function loadSample() {
  const response = await fetch('editor-help.tav');
  if (!response.ok) {
    throw new Error(`the server answered ${response.status} ${response.statusText}`.trim());
  }
  const blob = await response.blob();
  addFiles([new File([blob], 'editor-help.tav')]);
}

function toggle(button, panel) {
  const open = panel.hidden;
  panel.hidden = !open;
  button.setAttribute('aria-expanded', String(open));
  return open;
}

function wire() {
  $('pick').addEventListener('change', (e) => { addFiles([...e.target.files]); e.target.value = ''; });
  $('sample').addEventListener('click', () => loadSample().catch((error) => {
    say(`The sample could not be loaded: ${error.message}`);
  }));
  $('paste-open').addEventListener('click', () => {
    if (toggle($('paste-open'), $('paste-box'))) $('paste-text').focus();
  });
  $('help-open').addEventListener('click', () => toggle($('help-open'), $('help')));
  $('paste-convert').addEventListener('click', () => {
    const encoding = $('encoding');
    const { bytes, missing } = encode($('paste-text').value, encoding.value);
    if (missing.length) {
      say(`Not converted: ${refusal(encoding, missing)} ` +
        'Choose another encoding under “Show bytes as”, or change the text.');
      return;
    }
    const name = $('paste-name').value.trim() || 'pasted.tav';
    addFiles([new File([bytes], name)]);
  });
  $('download-one').addEventListener('click', () => {
    const doc = state.current;
    // While an edit is converted, the result of the text as it now is.
    if (doc && doc.output) converted(doc).then(() => doc.output && download(doc.output, doc.outName));
  });
  $('download-all').addEventListener('click', downloadAll);
  $('encoding').addEventListener('change', () => {
    session.keepChoice('encoding', $('encoding').value);
    view.render();
    renderTopics();
  });
  $('clear-session').addEventListener('click', clearSession);
  // While the editor stands in the source pane's place, the skip link to the source leads into it.
  document.querySelector('.skip a[href="#source-pane"]').addEventListener('click', (e) => {
    if (!editing) return;
    e.preventDefault();
    editing.handle.view.focus();
  });
  $('edit').addEventListener('click', () => (editing ? stopEditing() : startEditing()));
  $('download-source').addEventListener('click', () => {
    if (state.current) download(state.current.file, state.current.name);
  });
  $('topic-filter').addEventListener('input', renderTopics);
  for (const id of ['show-errors', 'show-warnings']) {
    $(id).addEventListener('click', () => {
      const b = $(id);
      b.setAttribute('aria-pressed', b.getAttribute('aria-pressed') === 'true' ? 'false' : 'true');
      state.problemAt = -1;
      state.windowStart = 0;
      renderProblems();
    });
  }
  roving($('topics'));
  roving($('files'));
  $('problems').addEventListener('keydown', (e) => {
    const to = { ArrowDown: state.problemAt + 1, ArrowUp: state.problemAt - 1, Home: 0,
      End: state.primary.length - 1 }[e.key];
    if (to === undefined || !state.primary.length) return;
    e.preventDefault();
    showProblem(Math.max(0, Math.min(to, state.primary.length - 1)), true);
  });
  // The list resized (Paste or Help opened, the window made smaller): the current problem stays
  // in view in it, the list alone scrolling.
  new ResizeObserver(() => {
    const list = $('problems');
    const item = list.querySelector('button[aria-current="true"]');
    if (!item) return;
    const [box, at] = [list.getBoundingClientRect(), item.getBoundingClientRect()];
    if (at.top < box.top) {
      list.scrollTop -= box.top - at.top;
    } else if (at.bottom > box.bottom) {
      list.scrollTop += Math.min(at.top - box.top, at.bottom - box.bottom);
    }
  }).observe($('problems'));
  $('next-problem').addEventListener('click', () => showProblem(state.problemAt + 1));
  $('prev-problem').addEventListener('click', () => showProblem(state.problemAt - 1));
  document.addEventListener('keydown', (e) => {
    if (e.key === 'F8') {
      e.preventDefault();
      showProblem(state.problemAt + (e.shiftKey ? -1 : 1));
    } else if (e.key.toLowerCase() === 'o' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      $('pick').click();
    }
  });
  // Files dropped anywhere on the page. Any other drag (a text selection) dropped into a text
  // field lands there as the browser has it; elsewhere nothing dropped may navigate away.
  const carriesFiles = (e) => !!e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  const intoTextField = (e) => !carriesFiles(e) && e.target instanceof Element &&
    !!e.target.closest('textarea, input[type="text"], input[type="search"]');
  document.addEventListener('dragover', (e) => {
    if (intoTextField(e)) return;
    e.preventDefault();
    if (carriesFiles(e)) document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (e) => {
    if (intoTextField(e)) return;
    e.preventDefault();
    document.body.classList.remove('dragging');
    const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
    if (files.length) addFiles(files);
  });
  window.addEventListener('popstate', (e) => returnTo(e.state));
}

// The source lines of a converted file (its last piece's line).
function lineCount(doc) {
  return doc.index && doc.index.count ? doc.index.lineNumber(doc.index.count - 1) : 0;
}

// The source in view as an editor (files up to KEPT_LIMIT bytes): each edit is converted and
// checked again with the project's other files in the worker that keeps the edits (a project of
// more than EDIT_AT_ONCE lines once the typing pauses for EDIT_DELAY ms), and the result, the
// problems and the marks follow.
const EDIT_DELAY = 100;
const EDIT_AT_ONCE = 10000;  // lines: a project up to this long is checked again at each edit
let editing = null;  // {name, handle, timer}
const editChecker = new EditChecker(workerScript);

// The editor's new bytes of file `name`: its source from now on, converted and checked after
// `delay` ms. A file that is converting again meanwhile (dropped anew) takes them as a new drop.
function editSource(name, bytes, delay) {
  const doc = state.docs.find((d) => d.name === name);
  if (!doc) return;
  if (doc.status !== 'done') {
    addFiles([new File([bytes], name)]);
    return;
  }
  doc.edits = (doc.edits || 0) + 1;
  doc.stale = true;  // its result is that of an earlier text until this edit is converted
  const id = doc.edits;
  const source = bytes;  // never changed by the editor: the panes show these
  const send = () => {
    editing.pending = null;
    const done = convertedDocs();
    const at = done.indexOf(doc);
    if (at < 0 || doc.edits !== id) return;
    editChecker.submit({ id, bytes: source.slice(), at, view: doc === view.doc ? view.wanted() : null,
      files: done.map((d) => (d === doc ? null : d.file)) },
    (data) => applyEdit(doc, done, source, data));
  };
  clearTimeout(editing.timer);
  editing.pending = send;
  if (delay) editing.timer = setTimeout(send, delay);
  else send();
  // While the worker converts it, the file takes the new bytes and the session keeps them.
  doc.file = new File([source], name);
  session.keepFiles(state.docs);
}

// The answer to one edit of `doc` (its `source` bytes), checked with the files `done`: its
// result, topics and the project's problems take the place of the last ones, the panes where
// they were.
function applyEdit(doc, done, source, data) {
  if (!state.docs.includes(doc) || doc.status !== 'done') return;
  doc.stale = doc.edits !== data.id;
  if (data.type === 'failed') {
    doc.status = 'failed';
    doc.output = null;
    doc.messages = data.messages || [];
    doc.cause = data.cause || 'error';
    announce(`${doc.name} was not converted.`);
    rebuildProject();
  } else {
    const problems = new ProblemList(data.problems);
    const index = data.index ? new LineIndex(data.index) : null;
    const topics = new TopicList(data.topics);
    const change = topicsChange(doc.topics, doc.index, topics, index);
    doc.output = new Blob([data.output], { type: 'application/octet-stream' });
    doc.inMemory = { source, output: data.output, seed: data.seed };
    doc.index = index;
    doc.topics = topics;
    doc.messages = data.messages;
    // Checked alone, its problems are its own; beside other files, they are the project's.
    doc.problems = done.length === 1 ? problems : null;
    doc.convertedEdit = data.id;
    // The panes take the new lines first, so that the problems, if they changed, draw them
    // with their marks; else they are drawn here.
    const inView = doc === state.current && view.doc === doc && view.lines;
    if (inView) view.refresh(doc);
    rebuildProject({ docs: done, problems, unreadable: data.unreadable, edited: doc,
      topics: change });
    if (inView && view.holding) view.render();
    // Said only when what it says changes, not at every key.
    const said = `${doc.name} converted: ${statusText(doc)}.`;
    if (!doc.stale && $('announce').textContent !== said) announce(said);
  }
  renderFiles();
  if (doc === state.current) select(doc, true);
  for (const waiter of doc.waiting || []) if (!doc.stale) waiter();
  if (!doc.stale) doc.waiting = [];
}

// Resolves once the result of `doc` is that of its source as it now is.
function converted(doc) {
  if (!doc.stale) return Promise.resolve();
  return new Promise((resolve) => { (doc.waiting ??= []).push(resolve); });
}

async function startEditing() {
  const doc = state.current;
  if (!doc || doc.status !== 'done' || doc.file.size > session.KEPT_LIMIT) return;
  const [{ openEditor }, buffer] = await Promise.all([import('./editor.js'), doc.file.arrayBuffer()]);
  const encoding = $('encoding');
  $('source-pane').hidden = true;
  $('editor-pane').hidden = false;
  editing = { name: doc.name, timer: 0 };
  editing.handle = openEditor($('editor-pane'), {
    bytes: new Uint8Array(buffer),
    encoding: encoding.value,
    label: `Source of ${doc.name}, editable`,
    // Each edit reads the project's files again: their lines count.
    onBytes: (bytes) => {
      languageNote = '';
      const lines = state.docs.reduce((n, d) => n + (d.status === 'done' ? lineCount(d) : 0), 0);
      editSource(editing.name, bytes, lines > EDIT_AT_ONCE ? EDIT_DELAY : 0);
    },
    onRefused: (missing) => say(`Not typed: ${refusal(encoding, missing)}`),
    complete: (bytes, column) => completeAt(bytes, column, encoding.value),
    features: language.editorFeatures(doc.name),
  });
  $('edit').setAttribute('aria-pressed', 'true');
  $('edit').textContent = 'Stop editing';
  view.follow(editing.handle.view);
  // The editor's text is a Tab stop by a tabindex of its own, not only by being editable (it is
  // not, read-only), so that a keyboard and the accessibility check reach its scrolling box.
  editing.handle.view.contentDOM.tabIndex = 0;
  // A first check of the file as it is, its answer dropped: the worker's library is loaded and
  // its code made fast by the time the first key is typed.
  const done = convertedDocs();
  editChecker.submit({ id: 0, bytes: new Uint8Array(buffer).slice(), at: done.indexOf(doc), view: null,
    files: done.map((d) => (d === doc ? null : d.file)) }, () => {});
  if (editing.handle.readOnly) {
    say(`${doc.name} is shown read-only: its bytes do not read back the same as ` +
      `${encoding.selectedOptions[0].text}. Choose another encoding under “Show bytes as”.`);
  }
  markEditor();
  editing.handle.view.focus();
}

// The topic names that may be typed before byte `at` of the line `bytes`: the library tells where
// the line's references have their text and where the text a lone tilde opens starts; the names
// are those the files' topic lines write (as last converted, while a file converts again).
async function completeAt(bytes, at, encoding) {
  // The library tells how long a piece may be, with its first answer.
  if (!analyst.capacity) await askSpans([]);
  if (!analyst.capacity || at > analyst.capacity) return null;
  const [record] = await askSpans([bytes]) || [];
  if (!record) return null;
  const within = record.texts.find((t) => t && t[0] <= at && at <= t[1]);
  const from = within ? within[0] : record.open >= 0 && record.open <= at ? record.open : -1;
  if (from < 0) return null;
  const names = new Set();
  for (const doc of state.docs) {
    const topics = doc.status === 'done' ? doc.topics : doc.lastTopics;
    for (let i = 0; topics && i < topics.count; i++) names.add(decode(topics.source(i), encoding));
  }
  return { from, names: [...names] };
}

function stopEditing() {
  if (!editing) return;
  clearTimeout(editing.timer);
  // An edit still waiting for the typing to pause is converted now.
  if (editing.pending) editing.pending();
  $('editor-pane').hidden = true;
  $('source-pane').hidden = false;
  view.follow(null);
  editing.handle.destroy();
  editing = null;
  editChecker.release();
  $('edit').setAttribute('aria-pressed', 'false');
  $('edit').textContent = 'Edit source';
  view.render();
}

// The problems of the file being edited, as the editor's marks; those set for the text before
// an edit may still stand after it.
function markEditor() {
  if (!editing) return;
  const doc = state.docs.find((d) => d.name === editing.name);
  const list = state.problems;
  const marks = (state.byDoc && state.byDoc.get(doc) || []).map((k) => ({ line: list.lines[k],
    column: list.columns[k], endColumn: list.endColumns[k], severity: list.severity(k),
    text: list.text(k) }));
  const fresh = !!doc && !doc.stale;  // of the text as it now is
  const hold = fresh && editing.marked && editing.handle.holdMarks(editing.marked, marks);
  if (!hold) editing.handle.setProblems(marks);
  editing.marked = fresh ? marks : null;
}

// What a refusal says: the first three characters the encoding lacks, and how many more.
function refusal(encoding, missing) {
  const named = missing.slice(0, 3).map((c) => `“${c}” (U+${c.codePointAt(0).toString(16)
    .toUpperCase().padStart(4, '0')})`).join(', ');
  const more = missing.length > 3 ? ` and ${plural(missing.length - 3, 'other')}` : '';
  return `${encoding.selectedOptions[0].text} has no byte for ${named}${more}.`;
}

function megabytes(bytes) {
  return `${(bytes / (1 << 20)).toLocaleString('en', { maximumFractionDigits: 1 })} MiB`;
}

// The last session's files and choices, as this browser kept them.
async function restoreSession() {
  const { files, choices } = await session.restore();
  if (choices.encoding && [...$('encoding').options].some((o) => o.value === choices.encoding)) {
    $('encoding').value = choices.encoding;
  }
  state.forgotten = files.filter((f) => !f.blob).map(({ name, size }) => ({ name, size }));
  const kept = files.filter((f) => f.blob).map((f) => f.blob);
  if (kept.length) addFiles(kept);
  const current = state.docs.find((d) => d.name === choices.current);
  if (current) select(current);
  renderFiles();
}

// Forgets what this browser kept, and the files on the page with it.
async function clearSession() {
  await session.clear();
  for (const doc of [...state.docs]) finish(doc, doc.status);
  state.docs = [];
  state.current = null;
  state.forgotten = [];
  rebuildProject();
  renderFiles();
  select(null);
  say('The session is cleared: nothing of it is kept in this browser.');
}

wire();
renderFiles();
startAnalyst();
restoreSession();
// For the page's own tests and for scripts: the state, and the editor's view (CodeMirror's
// EditorView) while a file is edited, read only by them.
window.tv2bkPage = { state, editor: () => editing && editing.handle.view };
