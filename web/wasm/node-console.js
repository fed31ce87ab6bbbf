// Under Node the run's standard handles are the process's own. emscripten marks all three as
// terminals; they are terminals only when Node says so, as isatty says for a native build.
Module['onRuntimeInitialized'] = function () {
  var tty = require('tty');
  for (var fd = 0; fd < 3; fd++) {
    if (FS.streams[fd]) FS.streams[fd].tty = tty.isatty(fd) ? FS.streams[fd].tty : undefined;
  }
};
