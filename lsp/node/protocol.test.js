// SPDX-License-Identifier: MIT
// Malformed input and the life cycle: each fault gets an error reply or a line in the log,
// never a crash, a hang or a lost later message; exit codes as the protocol says.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { Client, project, uriOf, frame, SERVER } = require('./driver');

// Runs the server on raw bytes (closing its input after them) and gives its replies and exit
// code.
function rawRun(bytes, args = ['--stdio']) {
  return new Promise((resolve) => {
    const child = spawn(SERVER, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    const chunks = [];
    child.stdout.on('data', (c) => chunks.push(c));
    child.on('exit', (code) => {
      const out = Buffer.concat(chunks);
      const replies = [];
      for (let at = 0; at < out.length;) {
        const end = out.indexOf('\r\n\r\n', at);
        const length = +/Content-Length: (\d+)/.exec(out.subarray(at, end).toString())[1];
        replies.push(JSON.parse(out.subarray(end + 4, end + 4 + length).toString()));
        at = end + 4 + length;
      }
      resolve({ code, replies });
    });
    child.stdin.end(bytes);
  });
}

const msg = (m) => frame(JSON.stringify({ jsonrpc: '2.0', ...m }));
const INIT = msg({ id: 1, method: 'initialize', params: { capabilities: {} } });
const PROBE = msg({ id: 99, method: 'workspace/symbol', params: { query: '' } });
const END = Buffer.concat([msg({ id: 100, method: 'shutdown' }), msg({ method: 'exit' })]);

const CASES = [
  { name: 'a request before initialize', bytes: [msg({ id: 98, method: 'workspace/symbol', params: { query: '' } }), INIT, PROBE, END], error: { id: 98, code: -32002 } },
  { name: 'an unknown method', bytes: [INIT, msg({ id: 5, method: 'no/such' }), PROBE, END], error: { id: 5, code: -32601 } },
  { name: 'wrong types', bytes: [INIT, msg({ id: 5, method: 'textDocument/hover', params: { textDocument: { uri: 7 }, position: 'x' } }), PROBE, END], error: { id: 5, code: -32602 } },
  { name: 'params not an object', bytes: [INIT, msg({ id: 5, method: 'textDocument/hover', params: 3 }), PROBE, END], error: { id: 5, code: -32602 } },
  { name: 'invalid JSON', bytes: [INIT, frame('{"id":5,'), PROBE, END], error: { id: null, code: -32700 } },
  { name: 'JSON that is no object', bytes: [INIT, frame('[1,2]'), PROBE, END], error: { id: null, code: -32600 } },
  { name: 'a bad Content-Length', bytes: [INIT, Buffer.from('Content-Length: x\r\n\r\n{}'), PROBE, END] },
  { name: 'a Content-Length too long', bytes: [INIT, Buffer.from('Content-Length: 30\r\n\r\n{}'), PROBE, END], error: { id: null, code: -32700 } },
  { name: 'a message over 64 MiB', bytes: [INIT, Buffer.from(`Content-Length: ${64 * 1024 * 1024 + 1}\r\n\r\n`), Buffer.alloc(64 * 1024 * 1024 + 1, 0x20), PROBE, END], error: { id: null, code: -32600 } },
  { name: 'invalid UTF-8', bytes: [INIT, frame(Buffer.from('{"jsonrpc":"2.0","id":5,"method":"workspace/symbol","params":{"query":"\xff"}}', 'latin1')), PROBE, END], result: 5 },
  { name: 'a header ended by bare line feeds', bytes: [INIT, Buffer.from('Content-Length: 2\n\n{}'), PROBE, END] },
  { name: 'an unpaired surrogate escape', bytes: [INIT, frame('{"jsonrpc":"2.0","id":5,"method":"workspace/symbol","params":{"query":"a\\ud800\\"\\udc00"}}'), PROBE, END], result: 5 },
  { name: 'an id of the wrong type', bytes: [INIT, msg({ id: [1], method: 'shutdown' }), PROBE, END], error: { id: null, code: -32600 } },
  { name: 'initialize twice', bytes: [INIT, msg({ id: 5, method: 'initialize', params: { capabilities: {} } }), PROBE, END], error: { id: 5, code: -32600 } },
];

for (const c of CASES) {
  test(c.name, async () => {
    const { code, replies } = await rawRun(Buffer.concat(c.bytes));
    assert.strictEqual(code, 0, 'shutdown and exit end with 0');
    assert.ok(replies.some((r) => r.id === 99 && r.result), 'the message after the fault is answered');
    if (c.error) {
      const e = replies.find((r) => r.id === c.error.id && r.error);
      assert.ok(e, `an error reply for id ${c.error.id}`);
      assert.strictEqual(e.error.code, c.error.code);
    }
    if (c.result) assert.ok(replies.some((r) => r.id === c.result && 'result' in r));
  });
}

test('exit codes', async () => {
  const table = [
    { bytes: [INIT, msg({ method: 'exit' })], code: 1 },  // exit without shutdown
    { bytes: [INIT, msg({ id: 2, method: 'shutdown' })], code: 0 },  // the input ends after shutdown
    { bytes: [INIT], code: 1 },  // the input ends without shutdown
    { bytes: [INIT, END, PROBE], code: 0 },  // nothing is read after exit
  ];
  for (const row of table) assert.strictEqual((await rawRun(Buffer.concat(row.bytes))).code, row.code);
  // After shutdown, requests are refused.
  const { replies } = await rawRun(Buffer.concat([INIT, msg({ id: 2, method: 'shutdown' }), PROBE]));
  assert.strictEqual(replies.find((r) => r.id === 99).error.code, -32600);
});

test('a request cancelled before it ran gets RequestCancelled', async () => {
  const { replies } = await rawRun(Buffer.concat([INIT, msg({ id: 7, method: 'workspace/symbol', params: { query: '' } }),
    msg({ method: '$/cancelRequest', params: { id: 7 } }), END]));
  assert.strictEqual(replies.find((r) => r.id === 7).error.code, -32800);
});

test('the server ends when the client process ends', async () => {
  const sleeper = spawn('sleep', ['30']);
  const client = new Client();
  await client.connection.sendRequest('initialize', { processId: sleeper.pid, capabilities: {} });
  sleeper.kill();
  assert.strictEqual(await client.exited, 1);
  client.connection.dispose();
});

// Run natively only: under wine the options are the same code, and wine's own start-up talks.
test('the command line', { skip: process.env.TV2BK_LSP_WINE ? 'under wine' : false }, async () => {
  const { spawnSync } = require('node:child_process');
  const help = spawnSync(SERVER, ['--help']);
  assert.strictEqual(help.status, 0);
  assert.match(help.stdout.toString(), /^usage: tv2bk-lsp/);
  assert.match(spawnSync(SERVER, ['--version']).stdout.toString(), /^tv2bk-lsp \d+\.\d+\.\d+\n$/);
  const bad = spawnSync(SERVER, ['--nope']);
  assert.strictEqual(bad.status, 2);
  assert.match(bad.stderr.toString(), /unknown argument/);
  // The log names the fault.
  const log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tv2bk-lsp-log-')), 'log');
  await rawRun(Buffer.concat([INIT, frame('{'), END]), ['--stdio', '--log', log]);
  assert.match(fs.readFileSync(log, 'utf8'), /invalid JSON/);
});
