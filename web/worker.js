// One conversion, off the page's thread: the command's run on the dropped file, then the pass
// that tells where each line starts in the source and the output; or, in a worker of its own,
// the spans of the lines the page shows; or, in a worker that stays, each edit of the file in
// the editor converted and checked with the project. Posts the run's own percentages as it
// prints them, and at the end the output as a Blob with the line index. The page cancels a
// conversion by ending this worker.
import createCore from './tv2bk-core.js';
import { LineIndexBuilder, ProblemListBuilder, TopicListBuilder, lineSpans } from './lines.js';

const CR = 0x0d;
const LF = 0x0a;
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
  core.onDiagnostic = (file, line, column, severity, text) =>
    problems.add(file, line, column, severity, text);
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
// where each of its pieces starts in the source and the output, and its topic names; with
// `convert`, also its conversion (`output`, the bytes). `onPercent` takes how far the indexed
// file has been read.
function checkProject(core, files, indexed, size, { convert = false, onPercent = () => {} } = {}) {
  const blobs = {};
  files.forEach((file, i) => { blobs[`${i}`] = file; });
  core.pageFiles.mount(PROJECT_DIR, blobs);
  const lines = new LineIndexBuilder();
  const topics = new TopicListBuilder();
  core.onPieces = (starts, lengths, continues) => {
    lines.add(starts, lengths, continues);
    // How far the analysis has read, from where its last piece starts.
    onPercent(Math.floor((100 * starts[starts.length - 1]) / Math.max(1, size)));
  };
  core.onTopics = (bytes, ends, pieces) => topics.add(bytes, ends, pieces);
  const output = [];
  core.onOutput = (bytes) => output.push(bytes);
  const diagnostics = collectDiagnostics(core);
  const paths = files.map((_, i) => `${PROJECT_DIR}/${i}`).join('\n');
  core.ccall('tv2bk_check', 'number', ['string', 'number', 'number'],
    [paths, indexed, convert ? 1 : 0]);
  core.pageFiles.unmount(PROJECT_DIR);
  const unreadable = diagnostics.unreadable.includes(indexed);
  const index = unreadable ? null : lines.finish(size, core._tv2bk_piece_capacity());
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

async function convert({ file, name, outName }) {
  let lastPercent = -1;
  const core = await library();
  const started = performance.now();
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
  // The output is complete: the page offers it while the analysis goes on.
  postMessage({ type: 'analysing', blob, percent: 0 });

  let analysed = 0;
  const checked = checkProject(core, [file], 0, file.size, { onPercent: (percent) => {
    if (percent > analysed) {
      analysed = percent;
      postMessage({ type: 'analysing', percent });
    }
  } });
  const elapsed = performance.now() - started;
  // What this worker fetched (its module and the wasm), for the page to account for.
  const resources = performance.getEntriesByType('resource').map((e) => e.name);
  // The library's memory at its largest (wasm memory only grows), for the benchmark's account.
  const wasmBytes = core.HEAPU8.length;
  postMessage({ type: 'done', blob, messages: said, index: checked.index, topics: checked.topics,
    problems: checked.problems, elapsed, resources, wasmBytes }, transfers(checked));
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
  const resources = performance.getEntriesByType('resource').map((e) => e.name);
  postMessage({ type: 'checked', problems, unreadable, resources }, problems.buffers());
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
  const job = { check, edit, spans, warm: library }[event.data.mode] || convert;
  job(event.data).catch((error) => {
    postMessage({ type: 'failed', id: event.data.id, code: -1,
      cause: error && error.loading ? 'load' : 'error',
      messages: [String(error && error.message || error)] });
  });
};
