// Off the page's thread, each in a worker of its own: the command's run on a dropped file, its
// own percentages and its output posted as they come; the pass beside it that tells where each
// line starts in the source and the output, and the file's topics and problems; the spans of
// the lines the page shows; or, in a worker that stays, each edit of the file in the editor
// converted and checked with the project. The page cancels a conversion by ending its workers.
import createCore from './tv2bk-core.js';
import { CR, LF, LineIndexBuilder, ProblemListBuilder, TopicListBuilder, lineSpans }
  from './lines.js';

const PROGRESS = /^(\d+)%$/;
const IN_DIR = '/in';
const OUT_DIR = '/out';
const PROJECT_DIR = '/project';

// The run's console, byte by byte: "NN%" and a carriage return is a percentage; a line ended by
// CR LF is a message (the first two are the banner and the usage line). Bytes come as signed
// chars; a message names files in UTF-8, as the page handed their names to the run.
function consoleReader(onPercent, onMessage) {
  const utf8 = new TextDecoder();
  let token = [];
  let ended = null;
  return (char) => {
    const byte = char & 0xff;
    if (ended !== null) {
      if (byte === LF) {
        onMessage(ended);
        ended = null;
        return;
      }
      ended = null;
    }
    if (byte === CR) {
      const text = utf8.decode(Uint8Array.from(token));
      const match = PROGRESS.exec(text);
      if (match) onPercent(Number(match[1]));
      else ended = text;
      token = [];
    } else {
      token.push(byte);
    }
  };
}

// The analysis's diagnostics as the page keeps them: the file (by its place in the paths), line,
// column, severity and the text tv2bk-check shows.
function collectDiagnostics(core) {
  const problems = new ProblemListBuilder();
  const unreadable = [];
  core.onDiagnostic = (file, line, column, endColumn, severity, text) =>
    problems.add(file, line, column, endColumn, severity, text);
  core.onUnreadable = (file) => unreadable.push(file);
  return { problems, unreadable };
}

// The library, or an error that tells it could not be loaded (the wasm not found, say).
async function loadCore() {
  return createCore({ print() {}, printErr() {} }).catch((error) => {
    throw Object.assign(new Error(String(error && error.message || error)), { loading: true });
  });
}

// A worker is loaded ahead ('warm') while the page edits a file, so that the next conversion
// finds its library ready; a worker that converts a dropped file converts once, in a fresh
// library, and the one that takes the edits keeps its library from one edit to the next.
let loading = null;
function library() {
  loading ??= loadCore();
  return loading;
}

// The command's own run on `file`, named `name` on its console: {code, said (its messages
// about the files), blob (the output, when the run succeeded)}. `onPercent` takes the
// percentages it prints.
function runConversion(core, file, name, outName, onPercent = () => {}) {
  const messages = [];
  core.pageFiles.onConsole(consoleReader(onPercent, (line) => messages.push(line)));
  core.pageFiles.mount(IN_DIR, { [name]: file });
  core.pageFiles.mount(OUT_DIR, {});
  const output = `${OUT_DIR}/${outName}`;
  const code = core.ccall('tv2bk_convert', 'number', ['string', 'string'],
    [`${IN_DIR}/${name}`, output]);
  // The banner and the usage line come first at every start; what follows is about the files.
  const said = messages.slice(2).map((m) => m.split(`${IN_DIR}/`).join('').split(`${OUT_DIR}/`).join(''));
  const blob = code === 0 ? core.pageFiles.take(output) : null;
  core.pageFiles.unmount(IN_DIR);
  core.pageFiles.unmount(OUT_DIR);
  return { code, said, blob };
}

// The check of `files` as one help project, file `indexed` (of `size` bytes) also indexed:
// where each of its pieces starts in the source and the output (`index`, or batch by batch to
// `onPieces(starts, lengths, continues, percent read)`), and its topic names; with `convert`,
// also its conversion (`output`, the bytes).
function checkProject(core, files, indexed, size, { convert = false, onPieces = null } = {}) {
  const blobs = {};
  files.forEach((file, i) => { blobs[`${i}`] = file; });
  core.pageFiles.mount(PROJECT_DIR, blobs);
  const lines = new LineIndexBuilder();
  const topics = new TopicListBuilder();
  core.onPieces = onPieces ? (starts, lengths, continues) => {
    // How far the analysis has read, from where its last piece starts.
    onPieces(starts, lengths, continues,
      Math.floor((100 * starts[starts.length - 1]) / Math.max(1, size)));
  } : (starts, lengths, continues) => lines.add(starts, lengths, continues);
  core.onTopics = (bytes, ends, pieces) => topics.add(bytes, ends, pieces);
  const output = [];
  core.onOutput = (bytes) => output.push(bytes);
  const diagnostics = collectDiagnostics(core);
  const paths = files.map((_, i) => `${PROJECT_DIR}/${i}`).join('\n');
  core.ccall('tv2bk_check', 'number', ['string', 'number', 'number'],
    [paths, indexed, convert ? 1 : 0]);
  core.pageFiles.unmount(PROJECT_DIR);
  const unreadable = diagnostics.unreadable.includes(indexed);
  const index = unreadable || onPieces ? null : lines.finish(size, core._tv2bk_piece_capacity());
  return { index, topics: topics.finish(), problems: diagnostics.problems.finish(),
    unreadable: diagnostics.unreadable, output: convert && !unreadable ? joined(output) : null };
}

function joined(parts) {
  if (parts.length === 1) return parts[0];
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// What a result hands over rather than copies.
function transfers({ index, topics, problems, output }) {
  return [...(index ? index.buffers() : []), ...topics.buffers(), ...problems.buffers(),
    ...(output ? [output.buffer] : [])];
}

// The command's run on a dropped file, its percentages posted as it prints them and each
// mebibyte of the output as it is written, then the output whole.
async function convert({ file, name, outName }) {
  let lastPercent = -1;
  const core = await library();
  const started = performance.now();
  core.pageFiles.onChunk((blob) => postMessage({ type: 'output', blob }));
  const { code, said, blob } = runConversion(core, file, name, outName, (percent) => {
    if (percent !== lastPercent) {
      lastPercent = percent;
      postMessage({ type: 'progress', percent });
    }
  });
  if (code !== 0) {
    postMessage({ type: 'failed', code, messages: said });
    return;
  }
  postMessage({ type: 'converted', blob, messages: said, elapsed: performance.now() - started,
    resources: resourcesFetched(), wasmBytes: core.HEAPU8.length });
}

// The analysis of a dropped file, in a worker of its own beside the run: where each piece
// starts in the source and how long its output line is, posted batch by batch as they are
// made (with how far the file has been read), then its topics and problems.
async function analyse({ file }) {
  const core = await library();
  const started = performance.now();
  const capacity = core._tv2bk_piece_capacity();
  const checked = checkProject(core, [file], 0, file.size, {
    onPieces: (starts, lengths, continues, percent) => {
      const batch = { starts: starts.slice(), lengths: lengths.slice(), continues: continues.slice() };
      postMessage({ type: 'pieces', ...batch, percent, capacity },
        [batch.starts.buffer, batch.lengths.buffer, batch.continues.buffer]);
    },
  });
  const { topics, problems } = checked;
  postMessage({ type: 'indexed', indexed: !checked.unreadable.length, topics, problems, capacity,
    elapsed: performance.now() - started, resources: resourcesFetched(),
    wasmBytes: core.HEAPU8.length }, transfers(checked));
}

// What this worker fetched (its module and the wasm), for the page to account for.
function resourcesFetched() {
  return performance.getEntriesByType('resource').map((e) => e.name);
}

// One edit of a file: its new `bytes` checked with the project's other `files` (the edited one
// at `at` among them) in the library this worker keeps, and converted in the same pass: each
// piece's converted line is the one the command writes for it, so that the run, which would
// read the file a second time, is not needed. The answer carries `id`, so that the page knows
// which of its edits it is for, and the output as bytes (`output`) for the panes, with the span
// records of pieces `view` ({from, to}) of the new text, the rows the panes are to draw (`seed`).
async function edit({ id, bytes, files, at, view }) {
  const core = await library();
  const project = files.slice();
  project[at] = bytes;
  const checked = checkProject(core, project, at, bytes.length, { convert: true });
  if (!checked.output) {
    postMessage({ type: 'failed', id, code: -1, messages: [] });
    return;
  }
  const { index } = checked;
  let seed = null;
  if (view && index && index.count) {
    const first = Math.min(view.from, index.count - 1);
    const last = Math.min(view.to, index.count - 1);
    seed = { first, last, spans: lineSpans(core, index.sourcePieces(bytes, 0, first, last)) };
  }
  postMessage({ type: 'edited', id, messages: [], seed, ...checked }, transfers(checked));
}

// The diagnostics of several files checked together, as one help project: references across
// files resolve, and a topic defined in two files is a duplicate.
async function check({ files }) {
  const core = await library();
  const { problems, unreadable } = checkProject(core, files.map((f) => f.file), -1, 0);
  postMessage({ type: 'checked', problems, unreadable, resources: resourcesFetched() },
    problems.buffers());
}

// The spans of the pieces in view, asked again and again of one worker that keeps its library:
// the analysis of a piece depends on nothing else, so it is made when the page shows it.
let analyst = null;
async function spans({ id, pieces }) {
  analyst ??= loadCore();
  const core = await analyst;
  postMessage({ type: 'spans', id, records: lineSpans(core, pieces),
    capacity: core._tv2bk_piece_capacity() });
}

self.onmessage = (event) => {
  const job = { check, edit, index: analyse, spans, warm: library }[event.data.mode] || convert;
  job(event.data).catch((error) => {
    postMessage({ type: 'failed', id: event.data.id, code: -1,
      cause: error && error.loading ? 'load' : 'error',
      messages: [String(error && error.message || error)] });
  });
};
