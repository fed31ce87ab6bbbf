// SPDX-License-Identifier: MIT
// The page's language features in the library's Node build, without a browser: a generated help
// source (a topic every 20 lines, two references on each other line) indexed as the page's
// language worker indexes a file, then each question the editor asks, timed. Prints the median
// and the largest of each; reports, never fails.
// Usage: node bench/web_language_bench.mjs build-web/node/tv2bk-core.js [LINES]   (10,000)
import { createRequire } from 'node:module';
import path from 'node:path';

const CP437 = 0;
const TOPIC_EVERY = 20;
const lib = await createRequire(import.meta.url)(path.resolve(process.argv[2]))(
  { print() {}, printErr() {} });
const lines = Number(process.argv[3] || 10000);
let text = '';
for (let i = 0; i < lines; i++) {
  const topic = i - (i % TOPIC_EVERY);
  text += i % TOPIC_EVERY === 0 ? `:Topic ${i}\r\n`
    : `Text of line ${i}, see ~Topic ${topic}~ and ~Topic 0~.\r\n`;
}
const bytes = new TextEncoder().encode(text);
const items = [];
lib.onLanguage = (...item) => items.push(item);

function setFile(name) {
  const at = lib._malloc(bytes.length);
  lib.HEAPU8.set(bytes, at);
  lib.ccall('tv2bk_language_set_file', null, ['string', 'number', 'number', 'number'],
    [name, at, bytes.length, CP437]);
  lib._free(at);
}

function time(label, call, runs = 20) {
  const took = [];
  for (let i = 0; i < runs; i++) {
    items.length = 0;
    const start = performance.now();
    call();
    took.push(performance.now() - start);
  }
  took.sort((a, b) => a - b);
  console.log(`${label}: median ${took[runs >> 1].toFixed(2)} ms, largest ` +
    `${took[runs - 1].toFixed(2)} ms (${items.length} items)`);
}

const offset = text.indexOf('~Topic 0~', text.indexOf('\r\n') + 2) + 2;
const ask = (name, types, args) => () => lib.ccall(name, null, types, args);
console.log(`${lines.toLocaleString('en')} lines, ${bytes.length.toLocaleString('en')} bytes`);
time('index the file', () => setFile('a.tav'), 10);
time('go to the topic', ask('tv2bk_language_definition', ['string', 'number'], ['a.tav', offset]));
time('hover', ask('tv2bk_language_hover', ['string', 'number'], ['a.tav', offset]));
time('the links', ask('tv2bk_language_links', ['string'], ['a.tav']));
time('the quick fixes of the whole file',
  ask('tv2bk_language_fixes', ['string', 'number', 'number'], ['a.tav', 0, bytes.length]), 5);
time('rename the topic of every line',
  ask('tv2bk_language_rename', ['string', 'number', 'string'], ['a.tav', offset, 'Topic Zero']), 5);
