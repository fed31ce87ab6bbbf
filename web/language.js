// SPDX-License-Identifier: MIT
// The editor server's language features on the page: go to a topic, hover, rename a topic across
// the page's files, quick fixes. Every answer comes from the library in a worker of its own
// (language-worker.js), which holds the page's files as one project; this module keeps the
// worker's files the page's, asks it, and applies what it answers to the files' bytes.
import { KEPT_LIMIT } from './session.js';

// The files the library holds: those that can be edited. A larger one is shown read-only; the
// library does not see it, so its topics are reached from the result pane only (by the
// conversion's list) and a rename names it as not looked at.
const HELD_LIMIT = KEPT_LIMIT;

// `bytes` with each edit's bytes in place of bytes [from, to); the edits do not overlap.
export function applyEdits(bytes, edits) {
  const sorted = [...edits].sort((a, b) => a.from - b.from);
  const parts = [];
  let at = 0;
  for (const edit of sorted) {
    parts.push(bytes.subarray(at, edit.from), edit.bytes);
    at = edit.to;
  }
  parts.push(bytes.subarray(at));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let n = 0;
  for (const p of parts) { out.set(p, n); n += p.length; }
  return out;
}

// Names in the order of their UTF-8 bytes, as the server orders a project's files: the order of
// their code points.
export function byteOrder(a, b) {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] !== y[i]) return x[i].codePointAt(0) - y[i].codePointAt(0);
  }
  return x.length - y.length;
}

export class Language {
  // `page`: {docs(), encoding(), say(text), goTo({name, line, column}), addFiles([File]),
  // editing() -> {name, handle} or null}.
  constructor(page) {
    this.page = page;
    this.worker = new Worker(new URL('./language-worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => {
      const answer = this.waiting.get(data.id);
      this.waiting.delete(data.id);
      if (answer) answer(data.answer);
    };
    // A worker that stopped answers nothing more: what waits, and what is asked after, fails.
    this.stopped = null;
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.stopped = 'the library stopped';
      for (const answer of this.waiting.values()) answer({ failed: this.stopped });
      this.waiting.clear();
    };
    this.next = 1;
    this.waiting = new Map();
    this.held = new Map();  // name -> the File or bytes given, and in which encoding
  }

  // Gives the library the page's files as they now stand (only those that changed), ahead of a
  // question: nothing is read or indexed while no one asks, as while a file is being typed.
  sync() {
    const encoding = this.page.encoding();
    const editing = this.page.editing();
    const names = new Set();
    for (const doc of this.page.docs()) {
      if (doc.file.size > HELD_LIMIT || (editing && editing.name === doc.name)) continue;
      names.add(doc.name);
      const held = this.held.get(doc.name);
      if (held && held.source === doc.file && held.encoding === encoding) continue;
      this.held.set(doc.name, { source: doc.file, encoding });
      this.worker.postMessage({ op: 'set', name: doc.name, file: doc.file, encoding });
    }
    if (editing) names.add(editing.name);
    for (const name of [...this.held.keys()]) {
      if (names.has(name)) continue;
      this.held.delete(name);
      this.worker.postMessage({ op: 'remove', name });
    }
    return this.giveEdited();
  }

  // The bytes of the file being edited, as they stand in the editor, given to the library ahead
  // of a question about them.
  giveEdited() {
    const editing = this.page.editing();
    if (!editing) return null;
    const bytes = editing.handle.bytes();
    const encoding = this.page.encoding();
    const held = this.held.get(editing.name);
    if (!held || held.source !== bytes || held.encoding !== encoding) {
      this.held.set(editing.name, { source: bytes, encoding });
      this.worker.postMessage({ op: 'set', name: editing.name, bytes, encoding });
    }
    return bytes;
  }

  ask(op, fields) {
    if (this.stopped) return Promise.resolve({ failed: this.stopped });
    this.sync();
    const id = this.next++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({ op, id, ...fields });
    });
  }

  // What the editor of file `name` asks, at byte offsets of its bytes.
  editorFeatures(name) {
    return {
      goTo: async (offset) => {
        const { location, failed } = await this.ask('definition', { name, offset });
        if (location) this.page.goTo(location);
        else if (failed) this.page.say(`No topic to go to: ${failed}.`);
        else this.page.say('No topic to go to: the cursor is on no reference that names one.');
      },
      hover: async (offset) => {
        const answer = await this.ask('hover', { name, offset });
        return answer.converted === undefined ? null : answer;
      },
      rename: (offset) => this.rename(name, offset),
      links: async () => {
        const bytes = this.sync();
        if (!bytes) return null;
        const { links = [] } = await this.ask('links', { name });
        return { bytes, links };
      },
      fixes: async () => {
        const bytes = this.sync();
        if (!bytes) return [];
        const { fixes = [] } = await this.ask('fixes', { name, from: 0, to: bytes.length });
        // The advice is for editors that cannot keep a file's bytes; this one can, and gets
        // the checker's own fix instead.
        return fixes.filter((fix) => fix.kind !== 'advice')
          .map((fix) => ({ ...fix, apply: () => this.applyFix(name, bytes, fix) }));
      },
    };
  }

  // Renames the topic named at byte `offset` of the file being edited, in every file of the
  // page, with the library's refusal when it cannot.
  async rename(name, offset) {
    const start = await this.ask('prepareRename', { name, offset });
    if (start.refused || start.failed) {
      this.page.say(`Not renamed: ${start.refused || start.failed}.`);
      return;
    }
    const typed = await askName(start.placeholder);
    if (typed === null || typed === start.placeholder) return;
    const asked = this.ask('rename', { name, offset, newName: typed });
    // What each file was when asked: the edits are of those bytes.
    const given = new Map([...this.held].map(([held, { source }]) => [held, source]));
    const plan = await asked;
    if (plan.refused || plan.failed) {
      this.page.say(`Not renamed: ${plan.refused || plan.failed}.`);
      return;
    }
    if (!await this.applyFiles(plan.files, given)) {
      this.page.say('Not renamed: a file changed since; try again.');
      return;
    }
    const count = plan.files.length;
    // A file the library does not hold may refer to the topic too: it is named, not edited.
    const unread = this.page.docs().filter((d) => d.file.size > HELD_LIMIT).map((d) => d.name);
    this.page.say(`Renamed “${start.placeholder}” to “${typed}” in ${count} file${count === 1 ? '' : 's'}.` +
      (unread.length ? ` Not looked at, over ${HELD_LIMIT >> 20} MiB: ${unread.join(', ')}.` : ''));
  }

  // What file `name` now is, as sync() gives it: the editor's bytes or the page's File.
  source(name) {
    const editing = this.page.editing();
    if (editing && editing.name === name) return editing.handle.bytes();
    const doc = this.page.docs().find((d) => d.name === name);
    return doc && doc.file;
  }

  // Each file's edits applied to its bytes: the file being edited in its editor, the others
  // given to the page as files anew (which converts them again). Nothing is applied, and false
  // returned, when a file is no longer what `given` holds, the bytes the edits are of.
  async applyFiles(files, given) {
    const read = await Promise.all(files.map(async ({ name }) => {
      const source = this.source(name);
      return source instanceof Blob ? new Uint8Array(await source.arrayBuffer()) : source;
    }));
    if (files.some(({ name }) => this.source(name) !== given.get(name))) return false;
    const editing = this.page.editing();
    const others = [];
    files.forEach(({ name, edits }, i) => {
      if (!read[i]) return;
      if (editing && editing.name === name) editing.handle.setBytes(applyEdits(read[i], edits));
      else others.push(new File([applyEdits(read[i], edits)], name));
    });
    if (others.length) this.page.addFiles(others);
    return true;
  }

  applyFix(name, bytes, fix) {
    const editing = this.page.editing();
    if (fix.kind === 'new-file') {
      if (this.page.docs().some((d) => d.name === fix.newFile)) {
        this.page.say(`Not created: a file ${fix.newFile} is open already.`);
        return;
      }
      this.page.addFiles([new File([applyEdits(new Uint8Array(0), fix.edits)], fix.newFile)]);
      return;
    }
    if (!editing || editing.name !== name || editing.handle.bytes() !== bytes) {
      this.page.say('Not fixed: the file changed since; try again.');
      return;
    }
    editing.handle.setBytes(applyEdits(bytes, fix.edits));
  }
}

// The new name, asked in a dialog of the page's own: the text typed, or null when cancelled.
function askName(placeholder) {
  let dialog = document.getElementById('rename-dialog');
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = 'rename-dialog';
    dialog.className = 'rename';
    const form = document.createElement('form');
    form.method = 'dialog';
    const label = document.createElement('label');
    label.htmlFor = 'rename-name';
    label.textContent = 'Rename the topic to';
    const input = document.createElement('input');
    input.id = 'rename-name';
    input.type = 'text';
    input.spellcheck = false;
    const button = (value, text) => {
      const b = document.createElement('button');
      b.value = value;
      b.textContent = text;
      return b;
    };
    const ok = button('rename', 'Rename');
    const cancel = button('cancel', 'Cancel');
    cancel.type = 'button';
    cancel.addEventListener('click', () => dialog.close('cancel'));
    form.append(label, input, ok, cancel);
    dialog.append(form);
    document.body.append(dialog);
  }
  const input = dialog.querySelector('input');
  input.value = placeholder;
  dialog.returnValue = '';
  dialog.showModal();
  input.select();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      resolve(dialog.returnValue === 'rename' ? input.value : null);
    }, { once: true });
  });
}
