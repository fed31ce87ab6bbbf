// tv2bk-gen-help: writes a deterministic help source in the Tavimo markup of a given size, for
// the throughput script. Usage: tv2bk-gen-help [--line-length BYTES] MEBIBYTES OUTFILE ("-" for
// standard output). --line-length makes the lines average about BYTES bytes, CR LF included,
// by widening or narrowing the prose; without it the usual mix is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/help_source.h"

namespace {

constexpr size_t kMebibyte = 1 << 20;
constexpr size_t kChunk = kMebibyte;
// The widths tried for --line-length, and the sample each width is judged by.
constexpr uint32_t kNarrowestProse = 3;
constexpr uint32_t kWidestProse = 240;
constexpr size_t kCalibrationBytes = 2 * kMebibyte;

int Usage() {
  std::fputs("usage: tv2bk-gen-help [--line-length BYTES] MEBIBYTES OUTFILE\n", stderr);
  return 2;
}

bool ParseCount(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0';
}

// The average line length, CR LF included, of the first lines a width gives.
double AverageLineLength(uint32_t prose_width) {
  tv2bk::bench::HelpSourceGenerator generator(1, prose_width);
  std::string sample;
  sample.reserve(kCalibrationBytes + 1024);
  size_t lines = 0;
  while (sample.size() < kCalibrationBytes) {
    generator.AppendLine(sample);
    ++lines;
  }
  return static_cast<double>(sample.size()) / static_cast<double>(lines);
}

// The prose width whose lines average closest to `bytes`: the average grows with the width, so
// a bisection finds the first width at or above it, and the nearer of it and the one before wins.
uint32_t ProseWidthFor(double bytes) {
  uint32_t low = kNarrowestProse;
  uint32_t high = kWidestProse;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (AverageLineLength(mid) < bytes) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low > kNarrowestProse &&
      bytes - AverageLineLength(low - 1) < AverageLineLength(low) - bytes) {
    return low - 1;
  }
  return low;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t prose_width = tv2bk::bench::kDefaultProseWidth;
  if (argc == 5 && std::strcmp(argv[1], "--line-length") == 0) {
    unsigned long bytes = 0;
    if (!ParseCount(argv[2], &bytes) || bytes == 0) return Usage();
    prose_width = ProseWidthFor(static_cast<double>(bytes));
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) return Usage();
  unsigned long mebibytes = 0;
  if (!ParseCount(argv[1], &mebibytes)) return Usage();
  const bool to_stdout = std::strcmp(argv[2], "-") == 0;
  std::FILE* out = to_stdout ? stdout : std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }

  // Lines are added until the size is reached; the last one is kept whole.
  const size_t wanted = mebibytes * kMebibyte;
  tv2bk::bench::HelpSourceGenerator generator(1, prose_width);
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
