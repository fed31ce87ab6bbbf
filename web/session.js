// SPDX-License-Identifier: MIT
// The session, kept in this browser's IndexedDB and nowhere else: the files opened (each up to
// KEPT_LIMIT bytes with its bytes, a larger one by its name and size only, to be opened again),
// in their order, and the choices made (the encoding, the file in view). Every call is best
// effort: a browser that refuses storage (a private window, a full disk) leaves the page as it
// was, only without the session.

const DB_NAME = 'tv2bk-session';
const DB_VERSION = 1;
const FILES = 'files';
const CHOICES = 'choices';
export const KEPT_LIMIT = 10 << 20;

let opened = null;

function open() {
  opened ??= new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      request.result.createObjectStore(FILES, { keyPath: 'name' });
      request.result.createObjectStore(CHOICES);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  return opened;
}

// Runs `work(stores)` in one transaction over both stores; resolves when it is written.
async function change(work) {
  const db = await open();
  return new Promise((resolve, reject) => {
    const tx = db.transaction([FILES, CHOICES], 'readwrite');
    work(tx.objectStore(FILES), tx.objectStore(CHOICES));
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

function all(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// What the store holds, as last written: name -> {file, order}. Only what differs is written
// again, so that an edit (each keystroke is one) writes the file edited and not every file.
let stored = new Map();
let pending = null;  // {docs, done: [resolve], timer} of the write gathering the calls that follow
const WRITE_DELAY = 250;  // ms

// Keeps the files listed, in this order, under their names on the page, and nothing else. The
// calls of WRITE_DELAY ms from the first (keystrokes) are written once, with the last list: while
// typing goes on, a few times a second.
export function keepFiles(docs) {
  return new Promise((resolve) => {
    pending ??= { done: [], timer: setTimeout(writeFiles, WRITE_DELAY) };
    pending.docs = docs.map((doc) => ({ name: doc.name, file: doc.file }));
    pending.done.push(resolve);
  });
}

function writeFiles() {
  const { docs, done } = pending;
  pending = null;
  const next = new Map(docs.map(({ name, file }, order) => [name, { file, order }]));
  change((files) => {
    for (const name of stored.keys()) if (!next.has(name)) files.delete(name);
    for (const [name, { file, order }] of next) {
      const was = stored.get(name);
      if (was && was.file === file && was.order === order) continue;
      const kept = file.size <= KEPT_LIMIT;
      files.put({ name, order, size: file.size, blob: kept ? file : null });
    }
  }).then(() => { stored = next; }, () => {}).then(() => done.forEach((resolve) => resolve()));
}

export function keepChoice(key, value) {
  return change((_, choices) => choices.put(value, key)).catch(() => {});
}

// {files: [{name, size, blob: a File or null}] in their order, choices: {key: value}}, or nothing
// kept.
export async function restore() {
  try {
    const db = await open();
    const tx = db.transaction([FILES, CHOICES], 'readonly');
    const [files, keys, values] = await Promise.all([all(tx.objectStore(FILES).getAll()),
      all(tx.objectStore(CHOICES).getAllKeys()), all(tx.objectStore(CHOICES).getAll())]);
    files.sort((a, b) => a.order - b.order);
    // Each kept file given back as the File the page will hold, so that it is known as written
    // already and not written again at the next change.
    for (const f of files) if (f.blob) f.blob = new File([f.blob], f.name);
    stored = new Map(files.map(({ name, blob, order }) => [name, { file: blob, order }]));
    return { files, choices: Object.fromEntries(keys.map((k, i) => [k, values[i]])) };
  } catch {
    return { files: [], choices: {} };
  }
}

export function clear() {
  if (pending) {
    clearTimeout(pending.timer);
    pending.done.forEach((resolve) => resolve());
    pending = null;
  }
  stored = new Map();
  return change((files, choices) => { files.clear(); choices.clear(); }).catch(() => {});
}
