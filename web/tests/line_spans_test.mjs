// SPDX-License-Identifier: MIT
// The spans the library gives the page, read back as the page reads them (lines.js), for a few
// lines that show each kind of span: run under Node on the library's Node build, no browser.
// Usage: node line_spans_test.mjs path/to/node/tv2bk-core.js
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { lineSpans } from '../lines.js';

const createCore = createRequire(import.meta.url)(path.resolve(process.argv[2]));
const latin1 = (bytes) => String.fromCharCode(...bytes);
const letters = (n) => 'x'.repeat(n);

// Each line: the source; the output's spans, then the source's, as [text, class, reference];
// the references' targets and source texts; the source after a lone tilde. Plain text has no
// span.
const CASES = [
  { line: ':Open:Save',
    output: [['.topic ', 'topic', -1], ['Open', 'name', -1], [',', 'topic', -1],
      ['Save', 'name', -1]],
    source: [[':', 'topic', -1], ['Open', 'name', -1], [':', 'topic', -1], ['Save', 'name', -1]],
    targets: [] },
  { line: '%Text Editor: Help',
    output: [['{Text Editor', 'heading', -1], ['\xf7', 'heading repl', -1],
      [' Help:Color_2}', 'heading', -1]],
    source: [['%Text Editor', 'heading', -1], [':', 'heading repl', -1], [' Help', 'heading', -1]],
    targets: [] },
  // The name changes in the first; the second is its own name.
  { line: 'See ~Page Setup~ or ~Redo~.',
    output: [['{Page Setup:', 'ref', 0], ['Page_Setup', 'target', 0], ['}', 'ref', 0],
      ['{', 'ref', 1], ['Redo', 'target', 1], ['}', 'ref', 1]],
    source: [['~Page Setup~', 'ref', 0], ['~Redo~', 'ref', 1]], targets: ['Page_Setup', 'Redo'],
    texts: ['Page Setup', 'Redo'] },
  // 246 + 13 bytes: the cut takes "_cd}", so the reference runs to the line's end, its closing
  // tilde is what the limit cut off, and its target is the whole name all the same.
  { line: `${letters(245)} ~ab cd~`,
    output: [['{ab cd:', 'ref', 0], ['ab', 'target', 0]],
    source: [['~ab cd', 'ref', 0], ['~', 'lost', 0]], targets: ['ab_cd'], texts: ['ab cd'], cut: 4 },
  // Each replaced byte a span of its own; a doubled tilde is plain text, a single one lone.
  { line: 'a@b^c{d}e ~~ f~',
    output: [[' ', 'repl', -1], [' ', 'repl', -1], ['\xf3', 'repl', -1], ['\xf2', 'repl', -1],
      ['~', 'lone', -1]],
    source: [['@', 'repl', -1], ['^', 'repl', -1], ['{', 'repl', -1], ['}', 'repl', -1],
      ['~', 'lone', -1]], targets: [], open: '' },
  // A replaced byte inside a reference's text; a lone tilde opens the rest of the line.
  { line: 'Go ~to @ end~ or ~Redo',
    output: [['{to ', 'ref', 0], [' ', 'ref repl', 0], [' end:', 'ref', 0], ['to_', 'target', 0],
      ['_', 'target repl', 0], ['_end', 'target', 0], ['}', 'ref', 0], ['~', 'lone', -1]],
    source: [['~to ', 'ref', 0], ['@', 'ref repl', 0], [' end~', 'ref', 0], ['~', 'lone', -1]],
    targets: ['to___end'], texts: ['to @ end'], open: 'Redo' },
  // A tab whose stop would pass column 255 ends the line: it and what follows are lost.
  { line: `${'\t'.repeat(31)}abc\tdef`,
    output: [],
    source: [['\tdef', 'lost', -1]], targets: [] },
];

const core = await createCore({ print() {}, printErr() {} });
const bytesOf = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));
const records = lineSpans(core, CASES.map((c) => bytesOf(c.line)));
assert.equal(records.length, CASES.length);

// The output spans are read over the line the command writes, converted here by the same run.
core.FS.writeFile('/spans.tav', bytesOf(CASES.map((c) => c.line).join('\r\n')));
core.FS.mkdir('/out');
core.ccall('tv2bk_convert', 'number', ['string', 'string'], ['/spans.tav', '/out/spans.hlp']);
const converted = latin1(core.FS.readFile('/out/spans.hlp')).split('\r\n');
const shown = (spans, bytes) =>
  spans.map(([start, end, cls, ref]) => [latin1(bytes.subarray(start, end)), cls, ref]);

CASES.forEach((c, i) => {
  const record = records[i];
  assert.deepEqual(shown(record.source, bytesOf(c.line)), c.source, `source spans of line ${i + 1}`);
  assert.deepEqual(shown(record.output, bytesOf(converted[i])), c.output,
    `output spans of line ${i + 1}`);
  assert.deepEqual(record.targets.map(latin1), c.targets, `targets of line ${i + 1}`);
  assert.deepEqual(record.texts.map(([start, end]) => latin1(bytesOf(c.line).subarray(start, end))),
    c.texts || [], `reference texts of line ${i + 1}`);
  assert.equal(record.open < 0 ? undefined : c.line.slice(record.open), c.open,
    `the text a lone tilde opens on line ${i + 1}`);
  assert.equal(record.cut, c.cut || 0, `cut of line ${i + 1}`);
});
console.log(`spans of ${CASES.length} lines as expected`);
