// SPDX-License-Identifier: MIT
// The packed VS Code extension, as VS Code would install it: the .vsix holds the extension's
// files, its run-time packages and the licence, none of the packing tools; its manifest names
// the language, the grammar, the defaults for .tav files and the settings the extension reads.
//   node --test editors/tests/vsix_test.js   (VSIX=path/to/tv2bk-VERSION.vsix VERSION=x.y.z)
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const vsix = process.env.VSIX;
const version = process.env.VERSION;
const root = path.resolve(__dirname, '../..');
assert.ok(vsix && version, 'VSIX and VERSION must be set');

const entries = execFileSync('unzip', ['-Z1', vsix], {encoding: 'utf8'}).split('\n').filter(Boolean);
const read = (entry) => execFileSync('unzip', ['-p', vsix, entry], {maxBuffer: 1 << 26});
const manifest = JSON.parse(read('extension/package.json'));

test('the package holds the extension and its run-time packages only', () => {
  const present = [
    'extension.vsixmanifest',
    'extension/package.json',
    'extension/extension.js',
    'extension/language-configuration.json',
    'extension/syntaxes/tavimo.tmLanguage.json',
    'extension/LICENSE.txt',
    'extension/readme.md',
    'extension/node_modules/vscode-languageclient/package.json',
    'extension/node_modules/vscode-languageclient/node.js',
    'extension/node_modules/vscode-jsonrpc/package.json',
  ];
  for (const entry of present) assert.ok(entries.includes(entry), `${entry} missing`);
  const absent = [/\/node_modules\/@vscode\//, /\/node_modules\/\.bin\//, /\.npmrc$/,
    /package-lock\.json$/, /\.map$/, /\.d\.ts$/];
  for (const pattern of absent) {
    assert.deepEqual(entries.filter((e) => pattern.test(e)), [], `${pattern} packed`);
  }
});

test('the licence is the project\'s MIT licence', () => {
  assert.equal(manifest.license, 'MIT');
  assert.equal(read('extension/LICENSE.txt').toString(), fs.readFileSync(path.join(root, 'LICENSE'), 'utf8'));
  assert.match(read('extension.vsixmanifest').toString(), /<License>extension\/LICENSE\.txt<\/License>/);
});

test('the manifest carries the project version, in package.json and the vsix manifest', () => {
  assert.equal(manifest.version, version);
  assert.match(read('extension.vsixmanifest').toString(),
      new RegExp(`<Identity [^>]*Version="${version.replace(/\./g, '\\.')}"`));
});

test('the manifest\'s files are in the package', () => {
  const files = [manifest.main, manifest.contributes.languages[0].configuration,
    ...manifest.contributes.grammars.map((g) => g.path)];
  for (const file of files) {
    assert.ok(entries.includes(path.posix.join('extension', file)), `${file} not packed`);
  }
});

test('the language, its files and its defaults', () => {
  const [language] = manifest.contributes.languages;
  assert.equal(language.id, 'tavimo');
  assert.deepEqual(language.extensions, ['.tav']);
  const [grammar] = manifest.contributes.grammars;
  assert.equal(grammar.language, 'tavimo');
  const defaults = manifest.contributes.configurationDefaults['[tavimo]'];
  const want = {'files.encoding': 'cp437', 'files.eol': '\r\n', 'files.insertFinalNewline': false,
    'files.trimTrailingWhitespace': false};
  for (const [key, value] of Object.entries(want)) assert.equal(defaults[key], value, key);
});

test('the settings the extension reads are declared, with their defaults', () => {
  const properties = manifest.contributes.configuration.properties;
  const want = [['tv2bk.server.path', ''], ['tv2bk.encoding', 'cp437'], ['tv2bk.eol', 'crlf'],
    ['tv2bk.trace.server', 'off']];
  for (const [key, value] of want) assert.equal(properties[key]?.default, value, key);
  const commands = manifest.contributes.commands.map((c) => c.command).sort();
  assert.deepEqual(commands, ['tv2bk.restartServer', 'tv2bk.showPreview']);
});

test('the grammar is the language\'s, and every pattern compiles', () => {
  const grammar = JSON.parse(read('extension/syntaxes/tavimo.tmLanguage.json'));
  assert.equal(grammar.scopeName, manifest.contributes.grammars[0].scopeName);
  const patterns = [];
  const collect = (list) => {
    for (const p of list || []) {
      if (p.match) patterns.push(p.match);
      collect(p.patterns);
    }
  };
  collect(grammar.patterns);
  for (const rule of Object.values(grammar.repository)) collect(rule.patterns);
  assert.ok(patterns.length >= 5, `only ${patterns.length} patterns`);
  for (const p of patterns) assert.doesNotThrow(() => new RegExp(p), p);
});

test('the packed run-time packages are the versions the lockfile pins', () => {
  const lock = JSON.parse(fs.readFileSync(path.join(root, 'editors/vscode/package-lock.json'), 'utf8'));
  const packed = entries.filter((e) => /^extension\/(node_modules\/.+)\/package\.json$/.test(e))
      .map((e) => e.replace(/^extension\//, '').replace(/\/package\.json$/, ''))
      .filter((p) => lock.packages[p]);
  assert.ok(packed.includes('node_modules/vscode-languageclient'));
  for (const p of packed) {
    assert.equal(JSON.parse(read(`extension/${p}/package.json`)).version, lock.packages[p].version, p);
  }
});
