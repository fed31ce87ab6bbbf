// SPDX-License-Identifier: MIT
// make bench-lsp: tv2bk-lsp's response times and memory through the protocol, each against
// its target, on generated projects: one file of 10,000 lines, 1,000 files of 100 lines, and
// the benchmark generator's 42 MiB split into 420 files. Times are percentiles of repeated
// runs (p95), memory the server's peak resident set from /proc. Not a test: it only reports.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const { Client, project, uriOf } = require('./driver');

const GENERATOR = process.env.TV2BK_GEN_HELP || path.join(__dirname, '../../build/bench/tv2bk-gen-help');
const ROUNDS = +(process.env.ROUNDS || 40);

const rows = [];
function report(what, value, unit, target) {
  rows.push({ what, value: `${value.toFixed(unit === 'MB' ? 1 : 2)} ${unit}`, target });
  console.log(`${what.padEnd(58)} ${`${value.toFixed(unit === 'MB' ? 1 : 2)} ${unit}`.padStart(11)}   target ${target}`);
}
const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

function peakRss(client) {
  const status = fs.readFileSync(`/proc/${client.child.pid}/status`, 'utf8');
  return +/VmHWM:\s+(\d+) kB/.exec(status)[1] / 1024;
}

// Resolves with the time at which `uri` next gets diagnostics (of version `version`, if given).
function nextDiagnostics(client, uri, check = () => true) {
  return new Promise((resolve) => {
    const d = client.connection.onNotification('textDocument/publishDiagnostics', (p) => {
      client.diagnostics.set(p.uri, p.diagnostics);
      if (p.uri === uri && check(p)) {
        d.dispose();
        resolve(performance.now());
      }
    });
  });
}

// 1,000 files of 100 lines: file i defines Topic i and refers to the topics of the next ones.
function smallProject(files = 1000, lines = 100) {
  const out = {};
  for (let i = 0; i < files; i++) {
    let text = `:Topic ${i}\r\n`;
    for (let l = 1; l < lines; l++) {
      text += l % 10 === 0 ? `See ~Topic ${(i + l) % files}~ and ~Topic ${(i * 7 + l) % files}~ for more.\r\n`
        : `Line ${l} of the help text about topic number ${i}, plain prose.\r\n`;
    }
    out[`dir${Math.floor(i / 100)}/file${i}.tav`] = text;
  }
  return out;
}

// The time from `initialized` to the server's answer to the next request, and its peak
// memory: with a client that pulls diagnostics this is the index alone, with one that takes
// them pushed it includes judging and sending every file's diagnostics.
async function coldIndex(files, label, target, pull) {
  const root = project(files);
  const times = [];
  let rss = 0;
  for (let r = 0; r < 5; r++) {
    const client = new Client({ capabilities: pull ? { textDocument: { diagnostic: {} } } : {} });
    await client.connection.sendRequest('initialize', { processId: process.pid, capabilities: client.capabilities,
      workspaceFolders: [{ uri: uriOf(root), name: 'p' }] });
    const start = performance.now();
    await client.connection.sendNotification('initialized', {});
    await client.settle();
    times.push(performance.now() - start);
    rss = peakRss(client);
    await client.stop();
  }
  const how = pull ? 'index' : 'index and every diagnostic pushed';
  report(`cold ${how}, ${label} (median of 5)`, times.sort((a, b) => a - b)[2], 'ms', target.time);
  report(`peak resident memory, ${how}, ${label}`, rss, 'MB', target.memory);
  return root;
}

async function main() {
  // --- one file of 10,000 lines: the edited file's diagnostics after didChange
  {
    const lines = [':Start'];
    for (let i = 1; i < 10000; i++) lines.push(i % 50 === 0 ? `:T${i}` : `Text of line ${i} with ~T${i - (i % 50)}~ in it.`);
    const text = `${lines.join('\r\n')}\r\n`;
    const root = project({ 'big.tav': text });
    const client = new Client();
    await client.initialize([root]);
    const file = path.join(root, 'big.tav');
    const uri = uriOf(file);
    await client.open(file, text);
    await client.settle();
    const times = [];
    for (let r = 0; r < ROUNDS; r++) {
      const version = r + 2;
      const got = nextDiagnostics(client, uri, (p) => p.version === version);
      const start = performance.now();
      // Each edit adds or removes a dangling reference, so the diagnostics change every time.
      client.notify('textDocument/didChange', { textDocument: { uri, version }, contentChanges: [{
        range: { start: { line: 5000, character: 0 }, end: { line: 5000, character: r % 2 ? 6 : 0 } },
        text: r % 2 ? '' : '~Nope~' }] });
      times.push((await got) - start);
    }
    report('edited file\'s diagnostics after didChange, 10,000 lines (p95)', p95(times), 'ms', '≤ 20 ms');
    // A burst of 100 changes 10 ms apart: the last version's diagnostics, how long after it.
    let last = 0;
    const end = nextDiagnostics(client, uri, (p) => p.version === 1000 + 99);
    for (let i = 0; i < 100; i++) {
      await new Promise((r) => setTimeout(r, 10));
      last = performance.now();
      client.notify('textDocument/didChange', { textDocument: { uri, version: 1000 + i }, contentChanges: [{
        range: { start: { line: 7000, character: 0 }, end: { line: 7000, character: 0 } }, text: `~B${i}~` }] });
    }
    report('burst of 100 changes 10 ms apart: last version\'s diagnostics after it', (await end) - last, 'ms', 'the last version, no growing queue');
    await client.stop();
  }

  // --- 1,000 files of 100 lines
  const files = smallProject();
  const small = { time: '≤ 100 ms', memory: '≤ 20 MB' };
  await coldIndex(files, '1,000 files of 100 lines', small, true);
  const root = await coldIndex(files, '1,000 files of 100 lines', small, false);
  {
    const client = new Client();
    await client.initialize([root]);
    const name = 'dir5/file500.tav';
    const file = path.join(root, name);
    const uri = uriOf(file);
    let text = files[name];
    await client.open(file, text);
    await client.settle();
    const at = { textDocument: { uri }, position: { line: 10, character: 6 } };  // in ~Topic 510~
    const requests = {
      definition: ['textDocument/definition', at],
      references: ['textDocument/references', { ...at, context: { includeDeclaration: true } }],
      hover: ['textDocument/hover', at],
      completion: ['textDocument/completion', at],
    };
    for (const [label, [method, params]] of Object.entries(requests)) {
      const times = [];
      for (let r = 0; r < ROUNDS; r++) {
        const start = performance.now();
        await client.request(method, params);
        times.push(performance.now() - start);
      }
      report(`${label}, 1,000-file project (p95)`, p95(times), 'ms', '≤ 10 ms');
    }
    // Other files' diagnostics: renaming the topic this file defines makes the references to it
    // in other files dangle, and back.
    const referrer = uriOf(path.join(root, 'dir4/file490.tav'));  // ~Topic 500~ on its line 10
    const times = [];
    for (let r = 0; r < ROUNDS; r++) {
      const version = r + 2;
      const got = nextDiagnostics(client, referrer);
      const start = performance.now();
      client.notify('textDocument/didChange', { textDocument: { uri, version }, contentChanges: [{
        range: { start: { line: 0, character: 7 }, end: { line: 0, character: r % 2 ? 8 : 7 } }, text: r % 2 ? '' : 'x' }] });
      times.push((await got) - start);
    }
    report('other files\' diagnostics after didChange, 1,000 files (p95)', p95(times), 'ms', '≤ 50 ms');
    await client.stop();
  }
  // A rename whose edit spans 1,000 files: every file refers to the one topic.
  {
    const many = {};
    for (let i = 0; i < 1000; i++) many[`f${String(i).padStart(4, '0')}.tav`] = `${i === 0 ? ':Shared\r\n' : ''}:Own ${i}\r\nSee ~Shared~.\r\n`;
    const r = project(many);
    const client = new Client();
    await client.initialize([r]);
    const file = path.join(r, 'f0000.tav');
    await client.open(file, many['f0000.tav']);
    await client.settle();
    const times = [];
    let edited = 0;
    for (let k = 0; k < 10; k++) {
      const start = performance.now();
      const edit = await client.request('textDocument/rename', { textDocument: { uri: uriOf(file) }, position: { line: 0, character: 2 }, newName: 'Common' });
      times.push(performance.now() - start);
      edited = Object.keys(edit.changes).length;
    }
    report(`rename's edit for ${edited} files (median of 10)`, times.sort((a, b) => a - b)[5], 'ms', '≤ 50 ms');
    await client.stop();
  }

  // --- the generator's 42 MiB as 420 files
  {
    const all = spawnSync(GENERATOR, ['42', '-'], { maxBuffer: 1 << 27 }).stdout;
    const big = {};
    const per = Math.ceil(all.length / 420);
    for (let i = 0, at = 0; i < 420 && at < all.length; i++) {
      let end = Math.min(all.length, at + per);
      while (end < all.length && all[end - 1] !== 0x0a) end++;
      big[`part${String(i).padStart(3, '0')}.tav`] = all.subarray(at, end);
      at = end;
    }
    for (const pull of [true, false]) await coldIndex(big, '42 MiB as 420 files', { time: '≤ 1 s', memory: '≤ 100 MB' }, pull);
  }
}

main().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
