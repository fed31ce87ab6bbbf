// SPDX-License-Identifier: MIT
// A client for tv2bk-lsp in the tests: starts the server, speaks the protocol through
// vscode-languageserver-protocol, collects what it pushes, and can write raw bytes for the
// malformed-input cases. Also the project fixtures: folders of help sources written byte for
// byte, and tv2bk-check's verdict on them.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-languageserver-protocol/node');

const SERVER = process.env.TV2BK_LSP || path.join(__dirname, '../../build/lsp/tv2bk-lsp');
const CHECKER = process.env.TV2BK_CHECK || path.join(__dirname, '../../build/check/tv2bk-check');

// A folder with the given files ({relative path: Buffer or string of bytes as latin1}).
function project(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tv2bk-lsp-'));
  for (const [name, bytes] of Object.entries(files)) {
    const full = path.join(root, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'latin1'));
  }
  return root;
}

function uriOf(file) {
  return pathToFileURL(file).href;
}

// tv2bk-check on every source of the folder, named by relative paths in byte order, as the
// server orders them: each line {file, line, column, severity, message, code}.
function checkerSays(root, files) {
  const names = files.slice().sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const run = spawnSync(CHECKER, ['--', ...names], { cwd: root, env: { ...process.env, LC_ALL: 'C' } });
  return run.stdout.toString('latin1').split('\n').filter((l) => l).map((l) => {
    const m = /^(.*?):(\d+):(\d+): (error|warning|note): (.*)$/.exec(l);
    const code = /^(.*) \[([a-z0-9-]+)\]$/.exec(m[5]);
    return { file: m[1], line: +m[2], column: +m[3], severity: m[4],
      message: code ? code[1] : m[5], code: code ? code[2] : undefined };
  });
}

// The client's position of the checker's line and byte column in a file's bytes: the checker's
// lines end at CR (with its LF), the editor's at LF, CR LF or CR; a code page 437 byte is one
// UTF-16 unit.
function positionOf(bytes, line, column) {
  let offset = 0;
  for (let l = 1; l < line; l++) {
    while (offset < bytes.length && bytes[offset] !== 0x0d) offset++;
    offset++;
    if (bytes[offset] === 0x0a) offset++;
  }
  offset += column - 1;
  let editorLine = 0;
  let start = 0;
  for (let i = 0; i < offset && i < bytes.length; i++) {
    if (bytes[i] === 0x0d || bytes[i] === 0x0a) {
      if (bytes[i] === 0x0d && bytes[i + 1] === 0x0a) i++;
      editorLine++;
      start = i + 1;
    }
  }
  return { line: editorLine, character: Math.max(0, offset - start) };
}

class Client {
  constructor({ args = ['--stdio'], capabilities = {}, env } = {}) {
    this.child = spawn(SERVER, args, { stdio: ['pipe', 'pipe', 'inherit'], env: env || process.env });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    this.connection = rpc.createProtocolConnection(
      new rpc.StreamMessageReader(this.child.stdout), new rpc.StreamMessageWriter(this.child.stdin));
    this.diagnostics = new Map();  // uri -> the last diagnostics pushed
    this.requests = [];            // requests the server sent: {method, params}
    this.connection.onNotification('textDocument/publishDiagnostics', (p) => this.diagnostics.set(p.uri, p.diagnostics));
    this.connection.onNotification(() => {});
    this.connection.onRequest((method, params) => {
      this.requests.push({ method, params });
      return method === 'workspace/configuration' ? [this.configuration || null] : null;
    });
    this.connection.onError(() => {});
    this.connection.onClose(() => {});
    this.connection.listen();
    this.capabilities = capabilities;
  }

  async initialize(folders, extra = {}) {
    const result = await this.connection.sendRequest('initialize', {
      processId: process.pid,
      rootUri: null,
      workspaceFolders: folders.map((f) => ({ uri: uriOf(f), name: path.basename(f) })),
      capabilities: this.capabilities,
      ...extra,
    });
    await this.connection.sendNotification('initialized', {});
    await this.settle();
    return result;
  }

  // Waits until the server handled everything sent so far: its answer to a request comes after
  // all it sent for the messages before.
  settle() {
    return this.connection.sendRequest('workspace/symbol', { query: '\u0000none' });
  }

  open(file, text, version = 1) {
    return this.connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: uriOf(file), languageId: 'tav', version, text },
    });
  }

  request(method, params) { return this.connection.sendRequest(method, params); }
  notify(method, params) { return this.connection.sendNotification(method, params); }

  // Bytes straight to the server's input, around the protocol library.
  raw(bytes) { this.child.stdin.write(bytes); }

  async stop() {
    try {
      await this.connection.sendRequest('shutdown');
      await this.connection.sendNotification('exit');
    } catch (e) { /* the server may be gone already */ }
    const code = await this.exited;
    this.connection.dispose();
    return code;
  }
}

function frame(body) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body);
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
}

module.exports = { Client, project, uriOf, checkerSays, positionOf, frame, SERVER, CHECKER };
