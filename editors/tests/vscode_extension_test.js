// SPDX-License-Identifier: MIT
// The VS Code extension's own logic, run under Node with stand-ins for the two modules VS Code
// provides (vscode and its language client): which server it starts and how, what it tells the
// server at start, what the preview command asks the server and shows, and that a new server
// path restarts the client.
//   node --test editors/tests/vscode_extension_test.js
'use strict';

const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');
const test = require('node:test');

const extensionPath = path.resolve(__dirname, '../vscode/extension.js');

// A fresh editor for each test: settings, the active editor, and records of what was done.
function fakeEditor({settings = {}, active = null, previewAnswer = {text: 'converted'}} = {}) {
  const seen = {clients: [], requests: [], messages: [], shown: [], commands: {}, providers: {},
    configListeners: []};
  const vscode = {
    ViewColumn: {Beside: -2},
    Uri: {
      from: (parts) => ({...parts, toString: () => `${parts.scheme}:${parts.path}?${parts.query}`}),
    },
    workspace: {
      getConfiguration: (section) => ({
        get: (key, fallback) => (`${section}.${key}` in settings ? settings[`${section}.${key}`] : fallback),
      }),
      registerTextDocumentContentProvider: (scheme, provider) => (seen.providers[scheme] = provider),
      onDidChangeConfiguration: (listener) => seen.configListeners.push(listener),
      openTextDocument: async (uri) => ({uri, text: await seen.providers[uri.scheme].provideTextDocumentContent(uri)}),
    },
    window: {
      get activeTextEditor() { return active; },
      showInformationMessage: (m) => seen.messages.push(m),
      showErrorMessage: (m) => seen.messages.push(m),
      showTextDocument: async (doc) => seen.shown.push(doc),
    },
    commands: {registerCommand: (id, fn) => (seen.commands[id] = fn)},
  };
  class LanguageClient {
    constructor(id, name, server, options) {
      Object.assign(this, {id, name, server, options, stopped: false});
      seen.clients.push(this);
    }
    start() { return Promise.resolve(); }
    stop() { this.stopped = true; return Promise.resolve(); }
    sendRequest(method, params) {
      seen.requests.push({method, params});
      return Promise.resolve(previewAnswer);
    }
    dispose() {}
  }
  const client = {LanguageClient, TransportKind: {stdio: 'stdio-transport'}};
  return {seen, modules: {'vscode': vscode, 'vscode-languageclient/node': client}};
}

async function activate(editor) {
  const load = Module._load;
  Module._load = function(request, ...rest) {
    return request in editor.modules ? editor.modules[request] : load.call(this, request, ...rest);
  };
  try {
    delete require.cache[extensionPath];
    const extension = require(extensionPath);
    await extension.activate({subscriptions: []});
    return extension;
  } finally {
    Module._load = load;
  }
}

const tavimoEditor = (file) => ({
  document: {languageId: 'tavimo', uri: {path: file, toString: () => `file://${file}`}},
});

test('the server: tv2bk-lsp from PATH unless tv2bk.server.path names one, over stdio', async () => {
  const cases = [[{}, 'tv2bk-lsp'], [{'tv2bk.server.path': ''}, 'tv2bk-lsp'],
    [{'tv2bk.server.path': '/opt/tv2bk/bin/tv2bk-lsp'}, '/opt/tv2bk/bin/tv2bk-lsp']];
  for (const [settings, command] of cases) {
    const editor = fakeEditor({settings});
    await activate(editor);
    assert.equal(editor.seen.clients.length, 1);
    assert.deepEqual(editor.seen.clients[0].server, {command, transport: 'stdio-transport'});
  }
});

test('the client: tavimo files and new documents, the settings as initialization options', async () => {
  const editor = fakeEditor({settings: {'tv2bk.encoding': 'latin1', 'tv2bk.eol': 'lf'}});
  await activate(editor);
  const {options} = editor.seen.clients[0];
  assert.deepEqual(options.documentSelector,
      [{scheme: 'file', language: 'tavimo'}, {scheme: 'untitled', language: 'tavimo'}]);
  assert.deepEqual(options.initializationOptions, {encoding: 'latin1', eol: 'lf'});
  assert.equal(options.synchronize.configurationSection, 'tv2bk');
});

test('the preview asks the server for the source and shows its answer', async () => {
  const editor = fakeEditor({active: tavimoEditor('/help/menu.tav'),
    previewAnswer: {text: 'See {x}\r\n', latin1: 'See {x}\r\n'}});
  await activate(editor);
  await editor.seen.commands['tv2bk.showPreview']();
  assert.deepEqual(editor.seen.requests, [{method: 'workspace/executeCommand',
    params: {command: 'tv2bk.preview', arguments: ['file:///help/menu.tav']}}]);
  assert.equal(editor.seen.shown.length, 1);
  assert.equal(editor.seen.shown[0].text, 'See {x}\r\n');
  assert.equal(editor.seen.shown[0].uri.path, '/help/menu.hlp');
});

test('the preview of no source, or with no answer, says so and shows nothing', async () => {
  const cases = [
    {active: null},
    {active: {document: {languageId: 'markdown', uri: {path: '/a.md'}}}},
    {active: tavimoEditor('/help/a.tav'), previewAnswer: null},
    {active: tavimoEditor('/help/a.tav'), previewAnswer: 'bare text'},
  ];
  for (const setup of cases) {
    const editor = fakeEditor(setup);
    await activate(editor);
    await editor.seen.commands['tv2bk.showPreview']();
    assert.equal(editor.seen.shown.length, 0);
    assert.equal(editor.seen.messages.length, 1, JSON.stringify(setup));
  }
});

test('a new tv2bk.server.path restarts the client; other settings do not', async () => {
  const settings = {};
  const editor = fakeEditor({settings});
  await activate(editor);
  const [listener] = editor.seen.configListeners;
  await listener({affectsConfiguration: (key) => key === 'editor.tabSize'});
  assert.equal(editor.seen.clients.length, 1);
  settings['tv2bk.server.path'] = '/usr/local/bin/tv2bk-lsp';
  await listener({affectsConfiguration: (key) => key === 'tv2bk.server.path'});
  assert.equal(editor.seen.clients.length, 2);
  assert.ok(editor.seen.clients[0].stopped);
  assert.equal(editor.seen.clients[1].server.command, '/usr/local/bin/tv2bk-lsp');
});

test('every npm package is pinned by the lockfile, which names no registry', () => {
  const fs = require('node:fs');
  const folder = path.dirname(extensionPath);
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
  const lock = JSON.parse(fs.readFileSync(path.join(folder, 'package-lock.json'), 'utf8'));
  assert.match(fs.readFileSync(path.join(folder, '.npmrc'), 'utf8'),
      /^omit-lockfile-registry-resolved=true$/m);
  const direct = {...manifest.dependencies, ...manifest.devDependencies};
  for (const [name, version] of Object.entries(direct)) {
    assert.match(version, /^\d+\.\d+\.\d+$/, `${name} is not pinned: ${version}`);
    assert.equal(lock.packages[`node_modules/${name}`]?.version, version, name);
  }
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === '') continue;
    assert.equal(entry.resolved, undefined, `${where} names where it came from`);
    assert.ok(entry.version && entry.integrity, `${where} has no version or integrity`);
  }
});

// The grammar's patterns applied to one line as a TextMate engine applies a flat grammar: at each
// position the pattern matching earliest wins, the first listed on a tie; returns the scopes of
// the matched text as [text, scope] pairs (captures where the pattern has them).
function tokenize(grammar, line) {
  const flatten = (list) => list.flatMap((p) => (p.include ? flatten(grammar.repository[p.include.slice(1)].patterns) : [p]));
  const patterns = flatten(grammar.patterns);
  const tokens = [];
  for (let at = 0; at < line.length;) {
    let best = null;
    for (const p of patterns) {
      const re = new RegExp(p.match, 'dg');
      re.lastIndex = at;
      const m = re.exec(line);
      if (m && m[0].length && (best === null || m.index < best.m.index)) best = {p, m};
    }
    if (!best) break;
    const {p, m} = best;
    if (p.captures) {
      for (const [group, {name}] of Object.entries(p.captures)) {
        if (m[group]) tokens.push([m[group], name]);
      }
    } else {
      tokens.push([m[0], p.name]);
    }
    at = m.index + m[0].length;
  }
  return tokens;
}

test('the grammar scopes each construct of the markup', () => {
  const fs = require('node:fs');
  const grammar = JSON.parse(fs.readFileSync(path.join(path.dirname(extensionPath), 'syntaxes/tavimo.tmLanguage.json'), 'utf8'));
  const cases = [
    [':File-Open, Save', [[':', 'punctuation.definition.topic.tavimo'],
      ['File-Open, Save', 'entity.name.section.topic.tavimo']]],
    // A header's tildes are part of its names.
    [':A ~b~', [[':', 'punctuation.definition.topic.tavimo'], ['A ~b~', 'entity.name.section.topic.tavimo']]],
    ['%Tips: editing', [['%', 'punctuation.definition.heading.tavimo']]],
    ['%See ~Index~', [['%', 'punctuation.definition.blanked.tavimo'],
      ['~', 'punctuation.definition.reference.begin.tavimo'], ['Index', 'string.other.link.reference.tavimo'],
      ['~', 'punctuation.definition.reference.end.tavimo']]],
    ['~~~x~', [['~~', 'constant.character.escape.tilde.tavimo'],
      ['~', 'punctuation.definition.reference.begin.tavimo'], ['x', 'string.other.link.reference.tavimo'],
      ['~', 'punctuation.definition.reference.end.tavimo']]],
    ['odd ~one', [['~', 'invalid.deprecated.lone-tilde.tavimo']]],
    ['@bold^ x{y}z', [['@', 'keyword.operator.blank.tavimo'], ['^', 'keyword.operator.blank.tavimo'],
      ['{', 'constant.character.brace.tavimo'], ['}', 'constant.character.brace.tavimo']]],
  ];
  for (const [line, want] of cases) assert.deepEqual(tokenize(grammar, line), want, line);
});
