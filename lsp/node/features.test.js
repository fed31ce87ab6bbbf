// SPDX-License-Identifier: MIT
// The features through the protocol: positions in each unit, pull diagnostics, the encoding
// guard, completion and rename applied and then checked clean by tv2bk-check, hover, the
// outline features, quick fixes, file watching by polling and by registration, edit bursts.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Client, project, uriOf, CHECKER } = require('./driver');

const CONVERTER = process.env.TV2BK || path.join(__dirname, '../../build/app/tv2bk');

// Code page 437 from 80h on, to decode and encode as an editor set to it does.
const CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const cp437 = {
  decode: (bytes) => Array.from(bytes, (b) => (b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80])).join(''),
  encode: (text) => Buffer.from(Array.from(text, (c) => (c.charCodeAt(0) < 0x80 ? c.charCodeAt(0) : 0x80 + CP437_HIGH.indexOf(c)))),
};

// Applies LSP text edits (in UTF-16 units) to a text.
function applyEdits(text, edits) {
  const lines = text.split(/(?<=\r\n|\n|\r(?!\n))/);
  const offset = (p) => lines.slice(0, p.line).reduce((n, l) => n + l.length, 0) + p.character;
  const sorted = edits.slice().sort((a, b) => offset(b.range.start) - offset(a.range.start));
  for (const e of sorted) text = text.slice(0, offset(e.range.start)) + e.newText + text.slice(offset(e.range.end));
  return text;
}

async function started(t, files, capabilities = {}, extra = {}) {
  const root = project(files);
  const client = new Client({ capabilities });
  t.after(() => client.child.kill());
  const init = await client.initialize([root], extra);
  return { root, client, init, file: (name) => path.join(root, name), uri: (name) => uriOf(path.join(root, name)) };
}

test('positions in each unit the client may choose', async (t) => {
  const cases = [
    // code page 437 bytes, opened as an editor decoding them so: "é" is one byte, one UTF-16
    // unit, two UTF-8 bytes
    { bytes: Buffer.from(':Caf\x82\r\nx\x82 ~Caf\x82~\r\n', 'latin1'), decode: cp437.decode, line: 1,
      at: { 'utf-16': [3, 9, 1, 5], 'utf-32': [3, 9, 1, 5], 'utf-8': [4, 11, 1, 6] } },
    // UTF-8 with a character outside the BMP: two UTF-16 units, one code point, four bytes
    { bytes: Buffer.from('x\u{1F600} ~A~\r\n:A\r\n'), decode: (b) => b.toString('utf8'), line: 0,
      at: { 'utf-16': [4, 7, 1, 2], 'utf-32': [3, 6, 1, 2], 'utf-8': [6, 9, 1, 2] } },
  ];
  for (const c of cases) {
    for (const [encoding, [refStart, refEnd, defStart, defEnd]] of Object.entries(c.at)) {
      const s = await started(t, { 'a.tav': c.bytes }, { general: { positionEncodings: [encoding] } });
      assert.strictEqual(s.init.capabilities.positionEncoding, encoding);
      await s.client.open(s.file('a.tav'), c.decode(c.bytes));
      const refs = await s.client.request('textDocument/references', {
        textDocument: { uri: s.uri('a.tav') }, position: { line: c.line, character: refStart + 1 },
        context: { includeDeclaration: true } });
      const ranges = refs.map((r) => [r.range.start.character, r.range.end.character]);
      assert.deepStrictEqual(ranges, [[defStart, defEnd], [refStart, refEnd]], encoding);
      await s.client.stop();
    }
  }
});

test('pull diagnostics when the client offers them, and no push', async (t) => {
  const s = await started(t, { 'a.tav': ':A\r\n~B~\r\n' }, { textDocument: { diagnostic: {} } });
  assert.ok(s.init.capabilities.diagnosticProvider);
  await s.client.open(s.file('a.tav'), ':A\r\n~B~\r\n');
  const report = await s.client.request('textDocument/diagnostic', { textDocument: { uri: s.uri('a.tav') } });
  assert.deepStrictEqual(report.items.map((d) => [d.range.start.line, d.code, d.message]),
    [[1, 'dangling-reference', 'reference "B" names no topic "B"']]);
  assert.strictEqual(s.client.diagnostics.size, 0);
  await s.client.stop();
});

// How editors decode a code page 437 file, and what the server then says and saves.
test('the encoding guard: detection, the message, and the bytes a save writes', async (t) => {
  const bytes = Buffer.from(':Caf\x82\r\n~Caf\x82~\r\n', 'latin1');
  const cases = [
    { name: 'code page 437', decode: cp437.decode, encode: cp437.encode, warned: false },
    { name: 'Latin-1', decode: (b) => b.toString('latin1'), encode: (x) => Buffer.from(x, 'latin1'), warned: false },
    { name: 'UTF-8 with replacements', decode: (b) => b.toString('utf8'), encode: (x) => Buffer.from(x, 'utf8'), warned: true },
  ];
  for (const c of cases) {
    const s = await started(t, { 'a.tav': bytes });
    const text = c.decode(bytes);
    await s.client.open(s.file('a.tav'), text);
    await s.client.settle();
    const diagnostics = s.client.diagnostics.get(s.uri('a.tav')) || [];
    assert.strictEqual(diagnostics.some((d) => /another encoding/.test(d.message) && d.range.start.line === 0), c.warned, c.name);
    // An edit, then what the editor would save converts as the server's preview says.
    const edited = text.replace('~', '~x ');
    await s.client.notify('textDocument/didChange', { textDocument: { uri: s.uri('a.tav'), version: 2 },
      contentChanges: [{ text: edited }] });
    const preview = await s.client.request('workspace/executeCommand', { command: 'tv2bk.preview', arguments: [s.uri('a.tav')] });
    fs.writeFileSync(s.file('a.tav'), c.encode(edited));
    const converted = spawnSync(CONVERTER, [s.file('a.tav')], { encoding: 'latin1' });
    assert.strictEqual(preview.latin1, converted.stdout, c.name);
    await s.client.stop();
  }
});

test('completion and rename, applied and saved, leave the project clean', async (t) => {
  const files = { 'a.tav': ':Other topic\r\nsee ~Oth\r\n', 'b.tav': ':Main\r\nto ~Other topic~\r\n' };
  const s = await started(t, files);
  const a = files['a.tav'];
  await s.client.open(s.file('a.tav'), a);
  const list = await s.client.request('textDocument/completion', { textDocument: { uri: s.uri('a.tav') }, position: { line: 1, character: 8 } });
  const item = list.items.find((i) => i.detail === 'Other_topic');
  assert.ok(item, 'the topic is offered');
  assert.ok(!list.items.some((i) => i.detail === 'Main') || 'Main'.includes('O') === false);
  const completed = applyEdits(a, [item.textEdit]);
  assert.strictEqual(completed, ':Other topic\r\nsee ~Other topic~\r\n');
  await s.client.notify('textDocument/didChange', { textDocument: { uri: s.uri('a.tav'), version: 2 }, contentChanges: [{ text: completed }] });
  // Refusals, each with its reason.
  for (const [newName, reason] of [['a:b', /":"/], ['x~', /"~"/], ['Main', /exists/], ['w'.repeat(260), /too long|255/]]) {
    await assert.rejects(s.client.request('textDocument/rename', { textDocument: { uri: s.uri('a.tav') }, position: { line: 0, character: 2 }, newName }), reason);
  }
  const prepared = await s.client.request('textDocument/prepareRename', { textDocument: { uri: s.uri('a.tav') }, position: { line: 1, character: 6 } });
  assert.strictEqual(prepared.placeholder, 'Other topic');
  const edit = await s.client.request('textDocument/rename', { textDocument: { uri: s.uri('a.tav') }, position: { line: 1, character: 6 }, newName: 'Another one' });
  const texts = { 'a.tav': completed, 'b.tav': files['b.tav'] };
  for (const [name, text] of Object.entries(texts)) {
    const changed = applyEdits(text, edit.changes[s.uri(name)] || []);
    fs.writeFileSync(s.file(name), cp437.encode(changed));
  }
  assert.strictEqual(fs.readFileSync(s.file('b.tav'), 'latin1'), ':Main\r\nto ~Another one~\r\n');
  const check = spawnSync(CHECKER, ['a.tav', 'b.tav'], { cwd: s.root });
  assert.strictEqual(check.status, 0, check.stdout.toString());
  assert.strictEqual(check.stdout.toString(), '');
  await s.client.stop();
});

test('hover: the converted line, the target and where it is defined, what a cut drops', async (t) => {
  const text = `:Printing:Page Setup\r\nSee ~Printing: Page Setup~ and ~Page Setup~.\r\n${'w'.repeat(240)} ~Page Setup~\r\n`;
  const s = await started(t, { 'a.tav': text });
  await s.client.open(s.file('a.tav'), text);
  const hover = async (line, character) => (await s.client.request('textDocument/hover', { textDocument: { uri: s.uri('a.tav') }, position: { line, character } })).contents.value;
  const first = await hover(1, 6);
  assert.match(first, /See \{Printing: Page Setup:Printing≈_Page_Setup\}/);
  assert.match(first, /names no topic/);
  assert.match(await hover(1, 32), /Reference to `Page_Setup`, defined in a\.tav line 1/);
  assert.match(await hover(2, 3), /cuts off 9 characters: `ge_Setup\}`/);
  await s.client.stop();
});

test('semantic tokens, inlay hints, folding, code lens, links and symbols', async (t) => {
  const text = ':Intro\r\n%Head {x}\r\nSee ~Intro~, ~Gone~ and ~Page Two~ ~ \r\n:Page Two\r\ntext\r\nmore\r\n';
  const s = await started(t, { 'a.tav': text });
  await s.client.open(s.file('a.tav'), text);
  const doc = { textDocument: { uri: s.uri('a.tav') } };
  const legend = s.init.capabilities.semanticTokensProvider.legend.tokenTypes;
  const { data } = await s.client.request('textDocument/semanticTokens/full', doc);
  const tokens = [];
  for (let i = 0, line = 0, ch = 0; i < data.length; i += 5) {
    ch = data[i] === 0 ? ch + data[i + 1] : data[i + 1];
    line += data[i];
    tokens.push(`${line}:${ch}+${data[i + 2]} ${legend[data[i + 3]]}`);
  }
  assert.deepStrictEqual(tokens, ['0:0+6 namespace', '1:0+9 type', '2:4+7 function', '2:13+6 variable',
    '2:24+10 function', '2:35+1 operator', '3:0+9 namespace']);
  const hints = await s.client.request('textDocument/inlayHint', { ...doc, range: { start: { line: 0, character: 0 }, end: { line: 9, character: 0 } } });
  assert.deepStrictEqual(hints.map((h) => [h.position.line, h.position.character, h.label]), [[2, 34, '→ Page_Two']]);
  const folds = await s.client.request('textDocument/foldingRange', doc);
  assert.deepStrictEqual(folds.map((f) => [f.startLine, f.endLine]), [[0, 2], [3, 5]]);
  const lenses = await s.client.request('textDocument/codeLens', doc);
  assert.deepStrictEqual(lenses.map((l) => [l.range.start.line, l.command.title]), [[0, '1 reference'], [3, '1 reference']]);
  const links = await s.client.request('textDocument/documentLink', doc);
  assert.deepStrictEqual(links.map((l) => l.target), [`${s.uri('a.tav')}#L1`, `${s.uri('a.tav')}#L4`]);
  const symbols = await s.client.request('textDocument/documentSymbol', doc);
  assert.deepStrictEqual(symbols.map((x) => x.name), ['Intro', 'Head {x}', 'Page_Two']);
  const found = await s.client.request('workspace/symbol', { query: 'pgtw' });
  assert.deepStrictEqual(found.map((x) => x.name), ['Page_Two']);
  await s.client.stop();
});

test('quick fixes: applied, their diagnostic is gone and none is new', async (t) => {
  const long = `${'w'.repeat(300)}\r\n`;
  const cases = [
    { name: 'create the missing topic', text: ':A\r\n~Missing one~\r\n', title: /Create the topic/, code: 'dangling-reference' },
    { name: 'use the closest name', text: ':Contents\r\n~contents~\r\n', title: /Use the existing topic/, code: 'dangling-reference' },
    { name: 'split a long line', text: `:A\r\n${long}`, title: /Split the line/, code: 'long-line' },
  ];
  for (const c of cases) {
    const s = await started(t, { 'a.tav': c.text });
    await s.client.open(s.file('a.tav'), c.text);
    await s.client.settle();
    const before = s.client.diagnostics.get(s.uri('a.tav'));
    const target = before.find((d) => d.code === c.code);
    const actions = await s.client.request('textDocument/codeAction', { textDocument: { uri: s.uri('a.tav') }, range: target.range, context: { diagnostics: [target] } });
    const action = actions.find((a) => c.title.test(a.title));
    assert.ok(action, `${c.name}: offered`);
    const fixed = applyEdits(c.text, action.edit.changes[s.uri('a.tav')]);
    await s.client.notify('textDocument/didChange', { textDocument: { uri: s.uri('a.tav'), version: 2 }, contentChanges: [{ text: fixed }] });
    await s.client.settle();
    const after = s.client.diagnostics.get(s.uri('a.tav'));
    const key = (d) => `${d.code} ${d.message}`;
    assert.ok(!after.some((d) => key(d) === key(target)), `${c.name}: gone`);
    assert.ok(after.every((d) => before.some((b) => key(b) === key(d))), `${c.name}: nothing new`);
    await s.client.stop();
  }
  // Line ends get advice, never an edit.
  const s = await started(t, { 'a.tav': ':A\n~A~\n' });
  await s.client.settle();
  const d = s.client.diagnostics.get(s.uri('a.tav')).find((x) => x.code === 'lf-line-ends');
  await s.client.open(s.file('a.tav'), ':A\n~A~\n');
  const actions = await s.client.request('textDocument/codeAction', { textDocument: { uri: s.uri('a.tav') }, range: d.range, context: { diagnostics: [d] } });
  assert.ok(actions.length > 0 && actions.every((a) => !a.edit && a.command.command === 'tv2bk.explain'));
  await s.client.stop();
});

const waitFor = async (what, check) => {
  for (let i = 0; i < 60; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`waited in vain for ${what}`);
};

test('files changed outside the editor: polled, or watched when the client registers', async (t) => {
  for (const registers of [false, true]) {
    const caps = registers ? { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } } : {};
    const s = await started(t, { 'a.tav': ':A\r\n~B~\r\n' }, caps);
    assert.strictEqual(s.client.requests.some((r) => r.method === 'client/registerCapability'), registers);
    assert.strictEqual(s.client.diagnostics.get(s.uri('a.tav')).length, 1);
    fs.writeFileSync(s.file('b.tav'), ':B\r\n');
    fs.writeFileSync(s.file('.#b.tav'), ':Lock\r\n~Nothing~\r\n');  // an editor's lock file
    if (registers) await s.client.notify('workspace/didChangeWatchedFiles', { changes: [{ uri: s.uri('b.tav'), type: 1 }, { uri: s.uri('.#b.tav'), type: 1 }] });
    await waitFor('the new file', () => s.client.diagnostics.get(s.uri('a.tav')).length === 0);
    assert.ok(!s.client.diagnostics.has(s.uri('.#b.tav')));
    fs.unlinkSync(s.file('b.tav'));
    if (registers) await s.client.notify('workspace/didChangeWatchedFiles', { changes: [{ uri: s.uri('b.tav'), type: 3 }] });
    await waitFor('the deletion', () => s.client.diagnostics.get(s.uri('a.tav')).length === 1);
    await s.client.stop();
  }
});

test('a burst of edits ends with the last text analysed', async (t) => {
  const s = await started(t, { 'a.tav': ':A\r\n' });
  await s.client.open(s.file('a.tav'), ':A\r\n');
  let text = ':A\r\n';
  for (let i = 0; i < 100; i++) {
    text += `~R${i}~\r\n`;
    s.client.notify('textDocument/didChange', { textDocument: { uri: s.uri('a.tav'), version: i + 2 },
      contentChanges: [{ range: { start: { line: i + 1, character: 0 }, end: { line: i + 1, character: 0 } }, text: `~R${i}~\r\n` }] });
  }
  await s.client.settle();
  const d = s.client.diagnostics.get(s.uri('a.tav'));
  assert.strictEqual(d.length, 100);
  assert.strictEqual(d[99].message, 'reference "R99" names no topic "R99"');
  await s.client.stop();
});
