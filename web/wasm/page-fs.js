// The page's files inside emscripten's file system, so that the command's own OS layer reads and
// writes them with the calls it makes anywhere. A dropped File (any Blob) is read in windows of
// a few mebibytes, never copied whole; a file the run creates collects its bytes in chunks of a
// mebibyte that become one Blob at the end, never grown by copying. Writes are sequential only,
// as the text files make them. Each full chunk becomes a Blob at once (a Blob holds a copy, kept
// by the browser outside the page's memory), so the page holds one chunk whatever the output's
// size. Numbers are emscripten's own errno and mode values.
Module['pageFiles'] = (function () {
  var S_IFDIR = 16384, S_IFREG = 32768;
  var ENOENT = 44, EINVAL = 28, EIO = 29, EPERM = 63;
  var SEEK_CUR = 1, SEEK_END = 2;
  var READ_WINDOW = 4 << 20;
  var CHUNK = 1 << 20;
  var reader = null;
  var chunkDone = null;  // told of each full chunk of a file being written, as a Blob

  function bytesOf(heap, offset, length) {
    return new Uint8Array(heap.buffer, heap.byteOffset + offset, length);
  }

  function makeNode(parent, name, mode, blob) {
    var node = FS.createNode(parent, name, mode, 0);
    node.node_ops = nodeOps;
    node.stream_ops = streamOps;
    node.timestamp = Date.now();
    if (FS.isDir(mode)) {
      node.contents = {};
    } else if (blob instanceof Uint8Array) {
      // Bytes at hand (an edit's): read where they are, as one window.
      node.blob = blob;
      node.size = blob.length;
      node.window = blob;
      node.windowStart = 0;
      node.probed = true;
    } else if (blob) {
      node.blob = blob;
      node.size = blob.size;
      node.window = null;
      node.windowStart = 0;
    } else {
      node.blob = null;
      node.size = 0;
      node.chunks = [];  // Blobs of CHUNK bytes each
      node.current = null;
      node.used = 0;
    }
    if (parent) parent.contents[name] = node;
    return node;
  }

  var nodeOps = {
    getattr: function (node) {
      var t = new Date(node.timestamp);
      var size = FS.isDir(node.mode) ? 4096 : node.size;
      return { dev: 1, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0,
               size: size, atime: t, mtime: t, ctime: t, blksize: 4096,
               blocks: Math.ceil(size / 4096) };
    },
    setattr: function (node, attr) {
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
      if (attr.size !== undefined) {
        if (node.blob || attr.size !== 0) throw new FS.ErrnoError(EPERM);
        node.chunks = [];
        node.current = null;
        node.used = 0;
        node.size = 0;
      }
    },
    lookup: function () { throw new FS.ErrnoError(ENOENT); },
    mknod: function (parent, name, mode) {
      if (!FS.isFile(mode)) throw new FS.ErrnoError(EPERM);
      return makeNode(parent, name, mode);
    },
    readdir: function (node) { return ['.', '..'].concat(Object.keys(node.contents)); },
    rename: function () { throw new FS.ErrnoError(EPERM); },
    unlink: function (parent, name) { delete parent.contents[name]; },
    rmdir: function () { throw new FS.ErrnoError(EPERM); },
    symlink: function () { throw new FS.ErrnoError(EPERM); },
    readlink: function () { throw new FS.ErrnoError(EINVAL); },
  };

  var streamOps = {
    read: function (stream, heap, offset, length, position) {
      var node = stream.node;
      if (!node.blob) throw new FS.ErrnoError(EINVAL);
      if (!reader) reader = new FileReaderSync();
      if (node.size === 0 && !node.probed) {
        // A picked file that has gone away shows a size of 0; only a read tells it from an
        // empty one.
        node.probed = true;
        try {
          reader.readAsArrayBuffer(node.blob);
        } catch (e) {
          throw new FS.ErrnoError(EIO);
        }
      }
      if (position >= node.size || length === 0) return 0;
      var w = node.window;
      if (!w || position < node.windowStart || position >= node.windowStart + w.length) {
        var end = Math.min(node.size, position + Math.max(READ_WINDOW, length));
        try {
          w = new Uint8Array(reader.readAsArrayBuffer(node.blob.slice(position, end)));
        } catch (e) {
          throw new FS.ErrnoError(EIO);  // the file went away or cannot be read
        }
        // A Blob's size is fixed: fewer bytes than it promised is a file gone or changed since
        // it was picked, which the browser may tell by delivering nothing.
        if (w.length !== end - position) throw new FS.ErrnoError(EIO);
        node.window = w;
        node.windowStart = position;
      }
      var from = position - node.windowStart;
      var n = Math.min(length, w.length - from);
      bytesOf(heap, offset, n).set(w.subarray(from, from + n));
      return n;
    },
    write: function (stream, heap, offset, length, position) {
      var node = stream.node;
      if (node.blob || position !== node.size) throw new FS.ErrnoError(EIO);
      var src = bytesOf(heap, offset, length);
      var done = 0;
      while (done < length) {
        if (!node.current) node.current = new Uint8Array(CHUNK);
        var n = Math.min(length - done, CHUNK - node.used);
        node.current.set(src.subarray(done, done + n), node.used);
        node.used += n;
        done += n;
        if (node.used === CHUNK) {
          var chunk = new Blob([node.current]);
          node.chunks.push(chunk);
          node.used = 0;
          if (chunkDone) chunkDone(chunk);
        }
      }
      node.size += length;
      return length;
    },
    llseek: function (stream, offset, whence) {
      var position = offset;
      if (whence === SEEK_CUR) position += stream.position;
      else if (whence === SEEK_END) position += stream.node.size;
      if (position < 0) throw new FS.ErrnoError(EINVAL);
      return position;
    },
  };

  var pageFs = {
    mount: function (mount) {
      var root = makeNode(null, '/', S_IFDIR | 511);
      var blobs = mount.opts.blobs || {};
      Object.keys(blobs).forEach(function (name) {
        makeNode(root, name, S_IFREG | 292, blobs[name]);
      });
      return root;
    },
  };

  return {
    // Mounts `blobs` ({name: Blob or Uint8Array}) read-only at `dir`; files created there are
    // collected.
    mount: function (dir, blobs) {
      FS.mkdir(dir);
      FS.mount(pageFs, { blobs: blobs }, dir);
    },
    // Takes away what `mount` put at `dir`, so that a worker that stays mounts afresh.
    unmount: function (dir) {
      FS.unmount(dir);
      FS.rmdir(dir);
    },
    // The bytes written to a created file, as one Blob; its chunks are let go.
    take: function (path) {
      var node = FS.lookupPath(path).node;
      var parts = node.chunks;
      if (node.current && node.used > 0) parts.push(node.current.subarray(0, node.used));
      var blob = new Blob(parts, { type: 'application/octet-stream' });
      node.chunks = [];
      node.current = null;
      return blob;
    },
    // `sink(blob)` is told of each mebibyte of a created file as soon as it is written.
    onChunk: function (sink) { chunkDone = sink; },
    // Every byte the run writes to its console (standard output and error) goes to `sink`.
    onConsole: function (sink) {
      TTY.default_tty_ops.put_char = function (tty, byte) { if (byte !== null) sink(byte); };
      TTY.default_tty_ops.flush = function () {};
      TTY.default_tty1_ops.put_char = TTY.default_tty_ops.put_char;
      TTY.default_tty1_ops.flush = TTY.default_tty_ops.flush;
    },
  };
})();
