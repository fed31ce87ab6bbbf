// SPDX-License-Identifier: MIT
// The server's diagnostics equal tv2bk-check's on a handful of projects (same texts, codes and
// order, at the same places), for files the editor has not opened and for files it has.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { Client, project, uriOf, checkerSays, positionOf } = require('./driver');

const SAMPLE = fs.readFileSync(path.join(__dirname, '../../samples/editor-help.tav'));

const PROJECTS = {
  'the sample': { 'editor-help.tav': SAMPLE },
  'cross-file references': { 'a.tav': ':A\r\n~B~ and ~C~\r\n', 'sub/b.tav': ':B\r\nback to ~A~\r\n' },
  'a duplicate across files': { 'a.tav': ':X\r\n', 'b.tav': ':Y:X\r\n~Z~ ~X~\r\n', 'c.tav': ':X\r\n' },
  'code page 437 bytes': { 'a.tav': ':Caf\x82\r\n~Caf\x82~ and ~\x81ber~\r\n' },
  'an LF-only file': { 'a.tav': ':A\r\n', 'lf.tav': ':B\n~A~ ~C~\nx ~ y\n' },
  'a line over 255': { 'a.tav': `:L\r\n${'w'.repeat(300)} ~L~ ~M~\r\n` },
  'a tab loss': { 'a.tav': `${'a'.repeat(250)}\tb ~x~\r\n:T\r\n` },
};

const SEVERITY = { 1: 'error', 2: 'warning', 3: 'note' };

function expected(root, files) {
  const bytes = Object.fromEntries(files.map((f) => [f, fs.readFileSync(path.join(root, f))]));
  const byFile = new Map(files.map((f) => [f, []]));
  let last = null;
  for (const d of checkerSays(root, files)) {
    const at = positionOf(bytes[d.file], d.line, d.column);
    const place = `${at.line}:${at.character}`;
    if (d.severity === 'note') {
      last.push(`  note ${d.file} ${place} ${d.message}`);
      continue;
    }
    last = byFile.get(d.file);
    last.push(`${place} ${d.severity} ${d.message}${d.code ? ` [${d.code}]` : ''}`);
  }
  return byFile;
}

function actual(client, root, files) {
  const byFile = new Map();
  for (const f of files) {
    const lines = [];
    for (const d of client.diagnostics.get(uriOf(path.join(root, f))) || []) {
      lines.push(`${d.range.start.line}:${d.range.start.character} ${SEVERITY[d.severity]} ${d.message}${d.code ? ` [${d.code}]` : ''}`);
      for (const r of d.relatedInformation || []) {
        const file = path.relative(root, new URL(r.location.uri).pathname);
        lines.push(`  note ${file} ${r.location.range.start.line}:${r.location.range.start.character} ${r.message}`);
      }
    }
    byFile.set(f, lines);
  }
  return byFile;
}

for (const [name, files] of Object.entries(PROJECTS)) {
  for (const opened of [false, true]) {
    test(`${name}, ${opened ? 'opened in the editor' : 'on disk only'}`, async (t) => {
      const root = project(files);
      const client = new Client({
        capabilities: { textDocument: { publishDiagnostics: { relatedInformation: true } } },
      });
      t.after(() => client.child.kill());
      await client.initialize([root]);
      if (opened) {
        // As an editor that decodes the bytes as Latin-1 and keeps the line ends it sent.
        for (const f of Object.keys(files)) {
          await client.open(path.join(root, f), fs.readFileSync(path.join(root, f)).toString('latin1'));
        }
        await client.settle();
      }
      const names = Object.keys(files);
      assert.deepStrictEqual(actual(client, root, names), expected(root, names));
      assert.strictEqual(await client.stop(), 0);
    });
  }
}
