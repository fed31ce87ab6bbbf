// A .zip of stored (uncompressed) entries, written here rather than taken from a library: the
// format needs a CRC-32 per entry and three small headers, and the entries' bytes stay in their
// Blobs, never copied into one array. Entries and the archive stay below 4 GiB (no zip64).

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

const READ_CHUNK = 8 << 20;

async function blobCrc(blob) {
  let crc = 0;
  for (let at = 0; at < blob.size; at += READ_CHUNK) {
    const part = new Uint8Array(await blob.slice(at, at + READ_CHUNK).arrayBuffer());
    crc = crc32(part, crc);
  }
  return crc;
}

const LIMIT = 0xffffffff;      // sizes and offsets are 32 bits
const MAX_ENTRIES = 0xffff;   // the entry count is 16 bits
const LOCAL_HEADER = 30;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;
const UTF8_NAMES = 0x0800;  // general purpose flag: the names are UTF-8
const STORED = 0;
const VERSION = 20;

// DOS date and time of `date`, as zip headers hold them.
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return [time, day];
}

// `name`, or `name (2)`, `name (3)`… (before its extension) when an entry named in `taken` has
// it already, case aside: a .zip is unpacked onto file systems where case does not count. The
// name chosen is added to `taken` (a Set of lower-case names).
export function freeName(name, taken) {
  let candidate = name;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) {
    candidate = name.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
  }
  taken.add(candidate.toLowerCase());
  return candidate;
}

// entries: [{name, blob}]. Returns the archive as a Blob.
// Throws, before reading anything, when the entries do not fit a zip without zip64.
export async function makeZip(entries, date = new Date()) {
  if (entries.length > MAX_ENTRIES) {
    throw new Error(`a .zip holds at most ${MAX_ENTRIES.toLocaleString('en')} files`);
  }
  const names = entries.map(({ name }) => new TextEncoder().encode(name));
  const total = entries.reduce((n, { blob }, i) =>
    n + LOCAL_HEADER + CENTRAL_HEADER + 2 * names[i].length + blob.size, END_RECORD);
  if (total > LIMIT) throw new Error('the files come to more than the 4 GiB a .zip holds');
  const [time, day] = dosTime(date);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [i, { blob }] of entries.entries()) {
    const nameBytes = names[i];
    const crc = await blobCrc(blob);
    const local = new DataView(new ArrayBuffer(LOCAL_HEADER));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, VERSION, true);
    local.setUint16(6, UTF8_NAMES, true);
    local.setUint16(8, STORED, true);
    local.setUint16(10, time, true);
    local.setUint16(12, day, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, blob.size, true);
    local.setUint32(22, blob.size, true);
    local.setUint16(26, nameBytes.length, true);
    local.setUint16(28, 0, true);
    parts.push(local.buffer, nameBytes, blob);

    const entry = new DataView(new ArrayBuffer(CENTRAL_HEADER));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, VERSION, true);
    entry.setUint16(6, VERSION, true);
    entry.setUint16(8, UTF8_NAMES, true);
    entry.setUint16(10, STORED, true);
    entry.setUint16(12, time, true);
    entry.setUint16(14, day, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, blob.size, true);
    entry.setUint32(24, blob.size, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    central.push(entry.buffer, nameBytes);
    offset += LOCAL_HEADER + nameBytes.length + blob.size;
  }
  const centralSize = central.reduce((n, p) => n + p.byteLength, 0);
  const end = new DataView(new ArrayBuffer(END_RECORD));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], { type: 'application/zip' });
}
