// tv2bk-io-floor: the reads and writes a conversion cannot avoid, and nothing else. It copies
// INFILE to OUTFILE in blocks of 12,288 bytes. With the console in a file (--console file, the
// default) it also puts four bytes of console text for every line end (CR) of the input into a
// 128-byte buffer written out whenever it is full: the console volume the conversion rules fix
// for a file or a pipe. With --console none it writes no console text, as a conversion does
// (but for about a hundred percentages) on a terminal or the null device, where repeats are
// spared. OUTFILE "-" is standard output; the console text then goes to standard error.
// Usage: tv2bk-io-floor [--console file|none] INFILE OUTFILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "textio/text_file.h"

namespace {

constexpr size_t kFileBlock = tv2bk::kFileBufferSize;
constexpr size_t kConsoleBlock = tv2bk::kOwnBufferSize;
constexpr int kConsoleBytesPerLine = 4;  // "NN%\r", the common width of a percentage
constexpr char kLineEnd = '\r';

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int Usage() {
  std::fputs("usage: tv2bk-io-floor [--console file|none] INFILE OUTFILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool console_text = true;
  if (argc == 5 && std::strcmp(argv[1], "--console") == 0) {
    if (std::strcmp(argv[2], "none") == 0) {
      console_text = false;
    } else if (std::strcmp(argv[2], "file") != 0) {
      return Usage();
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) return Usage();
  const bool to_stdout = std::strcmp(argv[2], "-") == 0;
  const int in = open(argv[1], O_RDONLY);
  const int out = to_stdout ? STDOUT_FILENO : open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int console_fd = to_stdout ? STDERR_FILENO : STDOUT_FILENO;
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  static char block[kFileBlock];
  static char console[kConsoleBlock];
  size_t waiting = 0;
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
    if (!WriteAll(out, block, static_cast<size_t>(n))) return 1;
    if (!console_text) continue;
    const char* const end = block + n;
    for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, kLineEnd, end - p)));
         ++p) {
      for (int k = 0; k < kConsoleBytesPerLine; ++k) {
        console[waiting++] = '0';
        if (waiting == kConsoleBlock) {
          if (!WriteAll(console_fd, console, waiting)) return 1;
          waiting = 0;
        }
      }
    }
  }
  if (n < 0 || !WriteAll(console_fd, console, waiting)) return 1;
  if (!to_stdout && close(out) != 0) return 1;
  return 0;
}
