// SPDX-License-Identifier: MIT
// The editor server's language features, off the page's thread: one library kept for the
// page's life, holding the page's files as one project (the library indexes them as the server
// indexes a workspace). Messages are handled in the order they come, so a question asked after
// a file was given sees that file. Each answer is built from the library's items in order.
import createCore from './tv2bk-core.js';

const ENCODINGS = { cp437: 0, latin1: 1, utf8: 2 };
// The library's items (wasm/language.cc).
const ITEM = { refused: 0, location: 1, converted: 2, note: 3, range: 4, placeholder: 5, file: 6,
  edit: 7, fix: 8, advice: 9, newFile: 10, link: 11 };
const FIX_KINDS = ['edit', 'advice', 'new-file'];

const utf8 = new TextDecoder();
// Loaded with the first message; a library that cannot be loaded fails each message after.
let core = null;

// Calls the export `name` with `args` and gives the items it handed over.
function ask(lib, name, types, args) {
  const items = [];
  lib.onLanguage = (item, bytes, a, b) => items.push({ item, bytes, a, b });
  lib.ccall(name, null, types, args);
  return items;
}

// An answer of the items: {refused} or the request's own fields.
function answer(items) {
  const out = { notes: [], files: [], fixes: [], links: [] };
  let edits = null;
  for (const { item, bytes, a, b } of items) {
    switch (item) {
      case ITEM.refused: out.refused = utf8.decode(bytes); break;
      case ITEM.location: out.location = { name: utf8.decode(bytes), line: a, column: b }; break;
      case ITEM.converted: out.converted = utf8.decode(bytes); break;
      case ITEM.note: out.notes.push(utf8.decode(bytes)); break;
      case ITEM.range: out.range = { from: a, to: b }; break;
      case ITEM.placeholder: out.placeholder = utf8.decode(bytes); break;
      case ITEM.file:
        edits = [];
        out.files.push({ name: utf8.decode(bytes), edits });
        break;
      case ITEM.fix:
        edits = [];
        out.fixes.push({ title: utf8.decode(bytes), kind: FIX_KINDS[a], at: b, edits });
        break;
      case ITEM.edit: edits.push({ from: a, to: b, bytes }); break;
      case ITEM.advice: out.fixes[out.fixes.length - 1].advice = utf8.decode(bytes); break;
      case ITEM.link: out.links.push({ from: a, to: b }); break;
      case ITEM.newFile: out.fixes[out.fixes.length - 1].newFile = utf8.decode(bytes); break;
      default: break;
    }
  }
  return out;
}

function setFile(lib, name, bytes, encoding) {
  const at = lib._malloc(Math.max(1, bytes.length));
  lib.HEAPU8.set(bytes, at);
  lib.ccall('tv2bk_language_set_file', null, ['string', 'number', 'number', 'number'],
    [name, at, bytes.length, ENCODINGS[encoding] ?? 0]);
  lib._free(at);
}

const queries = {
  definition: ({ name, offset }) => ['tv2bk_language_definition', ['string', 'number'], [name, offset]],
  hover: ({ name, offset }) => ['tv2bk_language_hover', ['string', 'number'], [name, offset]],
  prepareRename: ({ name, offset }) =>
    ['tv2bk_language_prepare_rename', ['string', 'number'], [name, offset]],
  rename: ({ name, offset, newName }) =>
    ['tv2bk_language_rename', ['string', 'number', 'string'], [name, offset, newName]],
  links: ({ name }) => ['tv2bk_language_links', ['string'], [name]],
  fixes: ({ name, from, to }) => ['tv2bk_language_fixes', ['string', 'number', 'number'], [name, from, to]],
};

// One message after another: a file's bytes are read before the next message is handled.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    core ??= createCore({ print() {}, printErr() {} });
    const lib = await core;
    if (data.op === 'set') {
      const bytes = data.bytes || new Uint8Array(await data.file.arrayBuffer());
      setFile(lib, data.name, bytes, data.encoding);
    } else if (data.op === 'remove') {
      lib.ccall('tv2bk_language_remove_file', null, ['string'], [data.name]);
    } else {
      const [fn, types, args] = queries[data.op](data);
      postMessage({ id: data.id, answer: answer(ask(lib, fn, types, args)) });
    }
  }).catch((error) => {
    if (data.id) postMessage({ id: data.id, answer: { failed: String(error && error.message || error) } });
  });
};
