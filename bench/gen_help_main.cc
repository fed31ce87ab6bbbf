// tv2bk-gen-help: writes a deterministic help source in the Tavimo markup of a given size, for
// the throughput script. Usage: tv2bk-gen-help MEBIBYTES OUTFILE ("-" for standard output).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/help_source.h"

namespace {

constexpr size_t kMebibyte = 1 << 20;
constexpr size_t kChunk = kMebibyte;

int Usage() {
  std::fputs("usage: tv2bk-gen-help MEBIBYTES OUTFILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  char* end = nullptr;
  const unsigned long mebibytes = std::strtoul(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0') return Usage();
  const bool to_stdout = std::strcmp(argv[2], "-") == 0;
  std::FILE* out = to_stdout ? stdout : std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }

  // Lines are added until the size is reached; the last one is kept whole.
  const size_t wanted = mebibytes * kMebibyte;
  tv2bk::bench::HelpSourceGenerator generator;
  std::string chunk;
  chunk.reserve(kChunk + 1024);
  size_t written = 0;
  while (written < wanted) {
    chunk.clear();
    while (chunk.size() < kChunk && written + chunk.size() < wanted) generator.AppendLine(chunk);
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      std::perror(argv[2]);
      return 1;
    }
    written += chunk.size();
  }
  if ((to_stdout ? std::fflush(out) : std::fclose(out)) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
