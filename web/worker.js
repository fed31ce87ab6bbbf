// One conversion, off the page's thread: the command's run on the dropped file, then the pass
// that tells where each line starts in the source and the output; or, in a worker of its own,
// the spans of the lines the page shows. Posts the run's own
// percentages as it prints them, and at the end the output as a Blob with the line index. The
// page cancels a conversion by ending this worker.
import createCore from './tv2bk-core.js';
import { LineIndexBuilder, ProblemListBuilder, TopicListBuilder, lineSpans } from './lines.js';

const CR = 0x0d;
const LF = 0x0a;
const PROGRESS = /^(\d+)%$/;
const IN_DIR = '/in';
const OUT_DIR = '/out';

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
// finds its library ready; each worker still converts once, in a fresh library.
let loading = null;
function library() {
  loading ??= loadCore();
  return loading;
}

async function convert({ file, name, outName }) {
  const messages = [];
  let lastPercent = -1;
  const core = await library();
  core.pageFiles.onConsole(consoleReader((percent) => {
    if (percent !== lastPercent) {
      lastPercent = percent;
      postMessage({ type: 'progress', percent });
    }
  }, (line) => messages.push(line)));
  core.pageFiles.mount(IN_DIR, { [name]: file });
  core.pageFiles.mount(OUT_DIR, {});
  const input = `${IN_DIR}/${name}`;
  const output = `${OUT_DIR}/${outName}`;

  const started = performance.now();
  const code = core.ccall('tv2bk_convert', 'number', ['string', 'string'], [input, output]);
  // The banner and the usage line come first at every start; what follows is about the files.
  const said = messages.slice(2).map((m) => m.split(`${IN_DIR}/`).join('').split(`${OUT_DIR}/`).join(''));
  if (code !== 0) {
    postMessage({ type: 'failed', code, messages: said });
    return;
  }
  const blob = core.pageFiles.take(output);
  // The output is complete: the page offers it while the analysis goes on.
  postMessage({ type: 'analysing', blob, percent: 0 });

  const lines = new LineIndexBuilder();
  const topics = new TopicListBuilder();
  let analysed = 0;
  core.onPieces = (starts, lengths, continues) => {
    lines.add(starts, lengths, continues);
    // How far the analysis has read, from where its last piece starts.
    const percent = Math.floor((100 * starts[starts.length - 1]) / Math.max(1, file.size));
    if (percent > analysed) {
      analysed = percent;
      postMessage({ type: 'analysing', percent });
    }
  };
  core.onTopics = (bytes, ends, pieces) => topics.add(bytes, ends, pieces);
  const diagnostics = collectDiagnostics(core);
  core.ccall('tv2bk_check', 'number', ['string', 'number'], [input, 0]);

  const index = diagnostics.unreadable.length ? null
    : lines.finish(file.size, core._tv2bk_piece_capacity());
  const topicList = topics.finish();
  const problems = diagnostics.problems.finish();
  const elapsed = performance.now() - started;
  // What this worker fetched (its module and the wasm), for the page to account for.
  const resources = performance.getEntriesByType('resource').map((e) => e.name);
  const transfer = [...(index ? index.buffers() : []), ...topicList.buffers(), ...problems.buffers()];
  // The library's memory at its largest (wasm memory only grows), for the benchmark's account.
  const wasmBytes = core.HEAPU8.length;
  postMessage({ type: 'done', blob, messages: said, index, topics: topicList, problems, elapsed,
    resources, wasmBytes }, transfer);
}

// The diagnostics of several files checked together, as one help project: references across
// files resolve, and a topic defined in two files is a duplicate.
async function check({ files }) {
  const core = await library();
  const blobs = {};
  files.forEach((f, i) => { blobs[`${i}`] = f.file; });
  core.pageFiles.mount(IN_DIR, blobs);
  const diagnostics = collectDiagnostics(core);
  const paths = files.map((_, i) => `${IN_DIR}/${i}`).join('\n');
  core.ccall('tv2bk_check', 'number', ['string', 'number'], [paths, -1]);
  const problems = diagnostics.problems.finish();
  const resources = performance.getEntriesByType('resource').map((e) => e.name);
  postMessage({ type: 'checked', problems, unreadable: diagnostics.unreadable, resources },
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
  const job = { check, spans, warm: library }[event.data.mode] || convert;
  job(event.data).catch((error) => {
    postMessage({ type: 'failed', code: -1, cause: error && error.loading ? 'load' : 'error',
      messages: [String(error && error.message || error)] });
  });
};
