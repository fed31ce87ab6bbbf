// Micro-benchmarks of the per-line work: the whole conversion of a line by kind of line, the
// markup rules on typical, reference-dense and worst-case lines, tab expansion, and the line
// reader over a real file in the temporary directory. Built with the project so that CI keeps
// them compiling; run by `make bench`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/convert_line.h"
#include "app/markup_scan.h"
#include "bench/help_source.h"
#include "strutil/short_string.h"
#include "strutil/tabs.h"
#include "textio/file_position.h"
#include "textio/text_file.h"

namespace tv2bk {
namespace {

constexpr uint8_t kTabWidth = 8;
constexpr uint16_t kFileBufferSize = 12288;
constexpr size_t kMebibyte = 1 << 20;
constexpr size_t kReaderFileSize = 16 * kMebibyte;
constexpr int kExpansionCutFrom = kShortStringCapacity + 1 - kTabWidth;

// The conversion of one line read, as the run does it: one scan for the markup and tabs, the
// tab expansion where there is a tab, the markup rules.
void ConvertReadLine(ShortString& line) {
  unsigned markup = MarkupIn(line);
  if ((markup & kHasTab) != 0) {
    AssignBounded(line, ExpandTabs(line, kTabWidth), kShortStringCapacity);
    markup = line.length < kExpansionCutFrom ? markup & ~kHasTab : MarkupIn(line);
  }
  ConvertLine(line, markup);
}

// The cost of one line of each kind, from the line read to the line to write.
void LineOfKind(benchmark::State& state, const char* text) {
  const ShortString line = ShortString::From(text);
  for (auto _ : state) {
    ShortString s = line;
    benchmark::DoNotOptimize(s);
    ConvertReadLine(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Line_PlainProse(benchmark::State& state) {
  LineOfKind(state, "Press the key to open the file, then choose the next line of text to copy.");
}
BENCHMARK(BM_Line_PlainProse);

void BM_Line_WithReferences(benchmark::State& state) {
  LineOfKind(state, "Choose ~File Menu~ to save the text; see ~Keys (Quick List)~ for more.");
}
BENCHMARK(BM_Line_WithReferences);

void BM_Line_TabIndented(benchmark::State& state) {
  LineOfKind(state, "\tSave\t\tthe current file under the name shown at the top");
}
BENCHMARK(BM_Line_TabIndented);

void BM_Line_TopicHeader(benchmark::State& state) {
  LineOfKind(state, ":Edit-Open, Save (Quick List)");
}
BENCHMARK(BM_Line_TopicHeader);

void ConvertOne(benchmark::State& state, const std::string& text) {
  const ShortString line = ShortString::From(text);
  for (auto _ : state) {
    ShortString s = line;
    benchmark::DoNotOptimize(s);
    ConvertLine(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.length);
}

void BM_ConvertLine_Prose(benchmark::State& state) {
  ConvertOne(state, "Press the key to open the file, then choose the next line of text to copy.");
}
BENCHMARK(BM_ConvertLine_Prose);

void BM_ConvertLine_DenseReferences(benchmark::State& state) {
  ConvertOne(state, "See ~File Menu~, ~Edit-Open, Save~, ~Keys (Quick List)~ and ~What?~ now.");
}
BENCHMARK(BM_ConvertLine_DenseReferences);

// The longest work a line can ask for: every "-" of the name doubles until it fills up.
void BM_ConvertLine_WorstCase(benchmark::State& state) {
  ConvertOne(state, "~" + std::string(253, '-') + "~");
}
BENCHMARK(BM_ConvertLine_WorstCase);

// Lines as the generator writes them, tabs expanded as the run does: the average line.
std::vector<ShortString> GeneratedLines(size_t count) {
  bench::HelpSourceGenerator generator;
  std::vector<ShortString> lines;
  std::string text;
  while (lines.size() < count) {
    text.clear();
    generator.AppendLine(text);
    text.resize(text.size() - 2);  // the CR LF
    lines.push_back(ExpandTabs(ShortString::From(text), kTabWidth));
  }
  return lines;
}

void BM_ConvertLine_GeneratedMix(benchmark::State& state) {
  const std::vector<ShortString> lines = GeneratedLines(4096);
  int64_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    ShortString s = lines[i];
    bytes += s.length;
    ConvertLine(s);
    benchmark::DoNotOptimize(s);
    if (++i == lines.size()) i = 0;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ConvertLine_GeneratedMix);

void ExpandOne(benchmark::State& state, const std::string& text) {
  const ShortString line = ShortString::From(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    ShortString s = ExpandTabs(line, kTabWidth);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.length);
}

void BM_ExpandTabs_NoTab(benchmark::State& state) {
  ExpandOne(state, "Press the key to open the file, then choose the next line of text to copy.");
}
BENCHMARK(BM_ExpandTabs_NoTab);

void BM_ExpandTabs_ListItem(benchmark::State& state) {
  ExpandOne(state, "\t~Search and Replace~\tfinding text\tand\tchanging it");
}
BENCHMARK(BM_ExpandTabs_ListItem);

// A generated help source in the temporary directory, written once, removed at exit.
class ReaderFile {
 public:
  ReaderFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tv2bk-bench.XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) std::abort();
    bench::HelpSourceGenerator generator;
    std::string text;
    while (text.size() < kReaderFileSize) generator.AppendLine(text);
    size_ = text.size();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  ~ReaderFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }

 private:
  std::string path_;
  size_t size_ = 0;
};

const ReaderFile& TheReaderFile() {
  static const ReaderFile file;
  return file;
}

TextFile reader;
uint8_t reader_buffer[kFileBufferSize];
ShortString reader_line;

// Reads the whole file line by line; with `ask_position`, asks its position after every line
// as the run does for the percentage.
void ReadFile(benchmark::State& state, bool ask_position) {
  const ReaderFile& file = TheReaderFile();
  for (auto _ : state) {
    TextFileBind(reader, ShortString::From(file.path()));
    TextFileSetBuffer(reader, reader_buffer, kFileBufferSize);
    TextFileOpenRead(reader);
    int64_t positions = 0;
    while (!TextFileAtEnd(reader)) {
      TextFileReadLine(reader, reader_line, kShortStringCapacity);
      if (ask_position) positions += TextFilePos(reader);
    }
    benchmark::DoNotOptimize(positions);
    TextFileClose(reader);
    if (TakeIoError() != 0) state.SkipWithError("reading the benchmark file failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  // The time per mebibyte read.
  state.counters["per_MiB"] =
      benchmark::Counter(static_cast<double>(state.iterations() * file.size()) / kMebibyte,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadLines(benchmark::State& state) {
  ReadFile(state, false);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ReadLinesAndPosition(benchmark::State& state) {
  ReadFile(state, true);
}
BENCHMARK(BM_ReadLinesAndPosition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv2bk

BENCHMARK_MAIN();
