// Micro-benchmarks of the per-line work: the whole per-line pipeline by kind of line and on the
// generated mix, tv2bk-check's analysis of the same mix, the markup rules on typical,
// reference-dense and worst-case lines, ReplaceAll, tab expansion, and the line reader over a
// real file in the temporary directory. Built with the project so that CI keeps them
// compiling; run by `make bench`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/help_source.h"
#include "textio/file_position.h"
#include "textio/text_file.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/short_string.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

constexpr size_t kMebibyte = 1 << 20;
constexpr size_t kReaderFileSize = 16 * kMebibyte;

// The cost of one line of each kind, from the line read to the line to write: the run's
// per-line pipeline, tabs and rules.
void LineOfKind(benchmark::State& state, const char* text) {
  const ShortString line = ShortString::From(text);
  for (auto _ : state) {
    ShortString s = line;
    benchmark::DoNotOptimize(s);
    ConvertSourceLine(s);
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

constexpr size_t kGeneratedLines = 4096;

// Lines as the generator writes them, without their CR LF: the average line as read.
std::vector<ShortString> GeneratedLines(size_t count) {
  bench::HelpSourceGenerator generator;
  std::vector<ShortString> lines;
  std::string text;
  while (lines.size() < count) {
    text.clear();
    generator.AppendLine(text);
    text.resize(text.size() - 2);  // the CR LF
    lines.push_back(ShortString::From(text));
  }
  return lines;
}

// The same lines with their tabs expanded, as ConvertLine meets them in the run.
std::vector<ShortString> ExpandedGeneratedLines(size_t count) {
  std::vector<ShortString> lines = GeneratedLines(count);
  for (ShortString& line : lines) line = ExpandTabs(line, kTabWidth);
  return lines;
}

// Runs `step` on each of `lines` in turn, round and round, counting the bytes it was given.
template <typename Step>
void OverLines(benchmark::State& state, const std::vector<ShortString>& lines, Step step) {
  int64_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    bytes += lines[i].length;
    step(lines[i]);
    if (++i == lines.size()) i = 0;
  }
  state.SetBytesProcessed(bytes);
}

void BM_ConvertLine_GeneratedMix(benchmark::State& state) {
  OverLines(state, ExpandedGeneratedLines(kGeneratedLines), [](ShortString s) {
    ConvertLine(s);
    benchmark::DoNotOptimize(s);
  });
}
BENCHMARK(BM_ConvertLine_GeneratedMix);

// The whole per-line pipeline of the run, tabs and rules, on the lines as read.
void BM_ConvertSourceLine_GeneratedMix(benchmark::State& state) {
  OverLines(state, GeneratedLines(kGeneratedLines), [](ShortString s) {
    ConvertSourceLine(s);
    benchmark::DoNotOptimize(s);
  });
}
BENCHMARK(BM_ConvertSourceLine_GeneratedMix);

// The same pipeline without the limit, into a caller's buffer and noting no facts, as a caller
// that writes lines straight into its output block uses it.
void BM_ConvertSourceLineUnbounded_GeneratedMix(benchmark::State& state) {
  static uint8_t out[kUnboundedLineRoom];
  OverLines(state, GeneratedLines(kGeneratedLines), [](const ShortString& line) {
    benchmark::DoNotOptimize(ConvertSourceLineUnbounded(line, out));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_ConvertSourceLineUnbounded_GeneratedMix);

// The analysis tv2bk-check makes of the same lines: the pipeline above and what it did to each
// line, beside it for the ratio of the two.
void BM_AnalyzeLine_GeneratedMix(benchmark::State& state) {
  LineAnalysis analysis;
  OverLines(state, GeneratedLines(kGeneratedLines), [&analysis](const ShortString& line) {
    AnalyzeLine(line, analysis);
    benchmark::DoNotOptimize(analysis);
  });
}
BENCHMARK(BM_AnalyzeLine_GeneratedMix);

// ReplaceAll of one character by two, on a line with a few of them and on a full line of them,
// where every replacement pushes the rest of the line off its end.
void ReplaceOne(benchmark::State& state, const std::string& text) {
  const ShortString line = ShortString::From(text);
  const ShortString pattern = ShortString::From("-");
  const ShortString replacement = ShortString::From("__");
  for (auto _ : state) {
    ShortString s = line;
    benchmark::DoNotOptimize(s);
    ReplaceAll(pattern, replacement, s);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.length);
}

void BM_ReplaceAll_FewHits(benchmark::State& state) {
  ReplaceOne(state, "See File-Open, Edit-Copy-Paste and the Print-Setup page for the keys.");
}
BENCHMARK(BM_ReplaceAll_FewHits);

void BM_ReplaceAll_FullLine(benchmark::State& state) {
  ReplaceOne(state, std::string(255, '-'));
}
BENCHMARK(BM_ReplaceAll_FullLine);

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
