// tv2bk-io-floor: the reads and writes a conversion cannot avoid, and nothing else. It copies
// INFILE to OUTFILE in blocks of 12,288 bytes and, for every line end (CR) of the input, puts
// four bytes of console text into a 128-byte buffer written to standard output whenever it is
// full: the block sizes and the console volume the conversion rules fix, without converting.
// Usage: tv2bk-io-floor INFILE OUTFILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kFileBlock = 12288;
constexpr size_t kConsoleBlock = 128;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tv2bk-io-floor INFILE OUTFILE\n", stderr);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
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
    const char* const end = block + n;
    for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, kLineEnd, end - p)));
         ++p) {
      for (int k = 0; k < kConsoleBytesPerLine; ++k) {
        console[waiting++] = '0';
        if (waiting == kConsoleBlock) {
          if (!WriteAll(STDOUT_FILENO, console, waiting)) return 1;
          waiting = 0;
        }
      }
    }
  }
  if (n < 0 || !WriteAll(STDOUT_FILENO, console, waiting) || close(out) != 0) return 1;
  return 0;
}
