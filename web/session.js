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

// Keeps the files listed, in this order, under their names on the page, and nothing else.
export function keepFiles(docs) {
  return change((files) => {
    files.clear();
    docs.forEach((doc, order) => {
      const kept = doc.file.size <= KEPT_LIMIT;
      files.put({ name: doc.name, order, size: doc.file.size, blob: kept ? doc.file : null });
    });
  }).catch(() => {});
}

export function keepChoice(key, value) {
  return change((_, choices) => choices.put(value, key)).catch(() => {});
}

// {files: [{name, size, blob or null}] in their order, choices: {key: value}}, or nothing kept.
export async function restore() {
  try {
    const db = await open();
    const tx = db.transaction([FILES, CHOICES], 'readonly');
    const [files, keys, values] = await Promise.all([all(tx.objectStore(FILES).getAll()),
      all(tx.objectStore(CHOICES).getAllKeys()), all(tx.objectStore(CHOICES).getAll())]);
    files.sort((a, b) => a.order - b.order);
    return { files, choices: Object.fromEntries(keys.map((k, i) => [k, values[i]])) };
  } catch {
    return { files: [], choices: {} };
  }
}

export function clear() {
  return change((files, choices) => { files.clear(); choices.clear(); }).catch(() => {});
}
