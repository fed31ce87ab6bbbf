// SPDX-License-Identifier: MIT
// Writes the page's licence file: the project's licence, then the notice of every npm package
// the editor's bundle holds, as esbuild's metafile names their files, in name order.
// Usage: node notices.mjs LICENSE METAFILE NODE_MODULES OUT
import fs from 'node:fs';
import path from 'node:path';

const [license, metafile, modules, out] = process.argv.slice(2);
const inputs = Object.keys(JSON.parse(fs.readFileSync(metafile, 'utf8')).inputs);
const names = new Set();
for (const input of inputs) {
  const found = /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input);
  if (found) names.add(found[1]);
}
let text = fs.readFileSync(license, 'utf8');
for (const name of [...names].sort()) {
  const dir = path.join(modules, name);
  const { version } = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const file = fs.readdirSync(dir).find((f) => /^licen[cs]e/i.test(f));
  text += `\n--- ${name} ${version}, bundled in editor.js ---\n\n`;
  text += fs.readFileSync(path.join(dir, file), 'utf8');
}
fs.writeFileSync(out, text);
