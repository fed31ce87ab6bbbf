// SPDX-License-Identifier: MIT
// tv2bk-io-floor: the reads and writes a conversion cannot avoid, and nothing else. It reads
// INFILE in blocks of 12,288 bytes and writes OUTFILE in blocks of 12,288: by default as many
// bytes as it read, with --output-size N the N bytes a conversion writes (spread over the reads
// as the input goes). With the console in a file (--console file, the default) it also puts
// console text into a 128-byte buffer written out whenever it is full: four bytes for every
// line end (CR) of the input, or with --console-size N the N bytes a conversion wrote there.
// With --console none it writes no console text, as a conversion does (but for about a hundred
// percentages) on a terminal or the null device. OUTFILE "-" is standard output; the console
// text then goes to standard error.
// Usage: tv2bk-io-floor [--console file|none] [--output-size N] [--console-size N] IN OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  std::fputs(
      "usage: tv2bk-io-floor [--console file|none] [--output-size N] [--console-size N] "
      "INFILE OUTFILE\n",
      stderr);
  return 2;
}

// A file written in whole blocks of its buffer's size, and what is left at the end.
struct BlockWriter {
  int fd;
  char* buffer;
  size_t capacity;
  size_t waiting = 0;
  long long total = 0;

  // Adds `count` bytes, taken round from `from` (`from_size` bytes).
  bool Put(long long count, const char* from, size_t from_size) {
    for (; count > 0; --count) {
      buffer[waiting++] = from[total++ % from_size];
      if (waiting == capacity) {
        if (!WriteAll(fd, buffer, waiting)) return false;
        waiting = 0;
      }
    }
    return true;
  }
  // Bulk form of Put for the output, whose blocks copy the input as a conversion mostly does.
  bool PutBlock(long long count, const char* from, size_t from_size) {
    while (count > 0) {
      size_t n = capacity - waiting;
      if (static_cast<long long>(n) > count) n = static_cast<size_t>(count);
      const size_t at = static_cast<size_t>(total % static_cast<long long>(from_size));
      if (n > from_size - at) n = from_size - at;
      std::memcpy(buffer + waiting, from + at, n);
      waiting += n;
      total += static_cast<long long>(n);
      count -= static_cast<long long>(n);
      if (waiting == capacity) {
        if (!WriteAll(fd, buffer, waiting)) return false;
        waiting = 0;
      }
    }
    return true;
  }
  bool Finish() { return WriteAll(fd, buffer, waiting); }
};

long long Count(const char* text) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && n >= 0 ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool console_text = true;
  long long output_size = -1;
  long long console_size = -1;
  int arg = 1;
  for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
    if (std::strcmp(argv[arg], "--console") == 0) {
      if (std::strcmp(argv[arg + 1], "none") == 0) {
        console_text = false;
      } else if (std::strcmp(argv[arg + 1], "file") != 0) {
        return Usage();
      }
    } else if (std::strcmp(argv[arg], "--output-size") == 0) {
      if ((output_size = Count(argv[arg + 1])) < 0) return Usage();
    } else if (std::strcmp(argv[arg], "--console-size") == 0) {
      if ((console_size = Count(argv[arg + 1])) < 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - arg != 2) return Usage();
  const char* const in_name = argv[arg];
  const char* const out_name = argv[arg + 1];
  const bool to_stdout = std::strcmp(out_name, "-") == 0;
  const int in = open(in_name, O_RDONLY);
  const int out = to_stdout ? STDOUT_FILENO : open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int console_fd = to_stdout ? STDERR_FILENO : STDOUT_FILENO;
  struct stat info;
  if (in < 0 || out < 0 || fstat(in, &info) != 0) {
    std::perror("open");
    return 1;
  }
  const long long in_size = info.st_size > 0 ? info.st_size : 1;
  static char block[kFileBlock];
  static char out_block[kFileBlock];
  static char console_block[kConsoleBlock];
  static const char kConsoleText[kConsoleBytesPerLine] = {'5', '0', '%', '\r'};
  BlockWriter output{out, out_block, sizeof out_block};
  BlockWriter console{console_fd, console_block, sizeof console_block};
  long long read_so_far = 0;
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
    read_so_far += n;
    // The output's share of what has been read, in bytes taken from the block just read.
    const long long out_due = output_size < 0 ? read_so_far : output_size * read_so_far / in_size;
    if (!output.PutBlock(out_due - output.total, block, static_cast<size_t>(n))) return 1;
    if (!console_text) continue;
    long long console_due = console_size * read_so_far / in_size;
    if (console_size < 0) {
      long long lines = 0;
      const char* const end = block + n;
      for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, kLineEnd, end - p)));
           ++p) {
        ++lines;
      }
      console_due = console.total + lines * kConsoleBytesPerLine;
    }
    if (!console.Put(console_due - console.total, kConsoleText, sizeof kConsoleText)) return 1;
  }
  // What the shares left, rounded down, comes at the end.
  if (output_size >= 0 && !output.PutBlock(output_size - output.total, block, sizeof block)) {
    return 1;
  }
  if (console_text && console_size >= 0 &&
      !console.Put(console_size - console.total, kConsoleText, sizeof kConsoleText)) {
    return 1;
  }
  if (n < 0 || !output.Finish() || !console.Finish()) return 1;
  if (!to_stdout && close(out) != 0) return 1;
  return 0;
}
