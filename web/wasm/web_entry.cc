// The page's way into the library, compiled to WebAssembly: the command's own run on files of
// emscripten's file system, and the analysis of tv2bk-check over the same files read as the run
// reads them, which also tells the page where each line starts in the source and the output.
// Results go to JavaScript through the few functions declared here; nothing outlives a call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "textio/file_position.h"
#include "textio/piece_reader.h"
#include "textio/text_file.h"
#include "tv2bk/diagnostic.h"
#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/short_string.h"
#include "web/wasm/line_spans.h"

namespace {

constexpr char kPathSeparator = '\n';

// Pieces reach JavaScript in batches: where each starts in the source, how many bytes its output
// line takes with its line end, and whether it goes on from the piece before (a long line).
constexpr int kBatch = 4096;
double batch_starts[kBatch];
uint32_t batch_lengths[kBatch];
uint8_t batch_continues[kBatch];
int batch_count;

// The span records of the pieces the page asks about go to JavaScript in batches: the records'
// bytes and where each ends. A batch goes once another record might not fit.
constexpr int kSpanBatchBytes = 1 << 18;
uint8_t span_records[kSpanBatchBytes];
uint32_t span_ends[kBatch];
int span_count;
int span_used;

tv2bk::LineAnalysis line_facts;  // large: kept static, as the analysis asks

// The topic names of the file indexed go to JavaScript in batches too: each name followed by its
// text in the source, all in one buffer, where each of the two ends, and the piece.
constexpr int kTopicBatch = 4096;
constexpr int kTopicBatchBytes = 1 << 18;
uint8_t topic_bytes[kTopicBatchBytes];
uint32_t topic_ends[2 * kTopicBatch];
uint32_t topic_pieces[kTopicBatch];
int topic_count;
int topic_used;

// The conversion of the file indexed, when asked for, goes to JavaScript in batches of whole
// output lines: each piece's converted line as the command writes it, and the line end.
constexpr int kOutputBatchBytes = 1 << 20;
uint8_t output_batch[kOutputBatchBytes];
int output_used;
bool output_wanted;

tv2bk::TextFile source;
uint8_t source_buffer[tv2bk::kFileBufferSize];
tv2bk::ShortString piece;

}  // namespace

// clang-format off
EM_JS(void, PagePieces, (const double* starts, const uint32_t* lengths, const uint8_t* continues,
                         int count), {
  Module['onPieces'](HEAPF64.subarray(starts >> 3, (starts >> 3) + count),
                     HEAPU32.subarray(lengths >> 2, (lengths >> 2) + count),
                     HEAPU8.subarray(continues, continues + count));
});
EM_JS(void, PageTopics, (const uint8_t* bytes, int length, const uint32_t* ends,
                         const uint32_t* pieces, int count), {
  Module['onTopics'](HEAPU8.slice(bytes, bytes + length),
                     HEAPU32.slice(ends >> 2, (ends >> 2) + 2 * count),
                     HEAPU32.slice(pieces >> 2, (pieces >> 2) + count));
});
EM_JS(void, PageDiagnostic, (int file, double line, double column, double end_column,
                             int severity, const char* text, int length), {
  Module['onDiagnostic'](file, line, column, end_column, severity,
                         HEAPU8.subarray(text, text + length));
});
EM_JS(void, PageUnreadable, (int file), { Module['onUnreadable'](file); });
EM_JS(void, PageOutput, (const uint8_t* bytes, int length), {
  Module['onOutput'](HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, PageSpans, (const uint8_t* records, int length, const uint32_t* ends, int count), {
  Module['onSpans'](HEAPU8.slice(records, records + length),
                    HEAPU32.slice(ends >> 2, (ends >> 2) + count));
});
// clang-format on

namespace {

void FlushBatch() {
  if (batch_count > 0) PagePieces(batch_starts, batch_lengths, batch_continues, batch_count);
  batch_count = 0;
}

void FlushOutput() {
  if (output_used > 0) PageOutput(output_batch, output_used);
  output_used = 0;
}

void AddOutputLine(const tv2bk::ShortString& converted) {
  const int length = converted.length + static_cast<int>(sizeof tv2bk::OutputLineEnd);
  if (kOutputBatchBytes - output_used < length) FlushOutput();
  std::memcpy(output_batch + output_used, converted.chars, converted.length);
  std::memcpy(output_batch + output_used + converted.length, tv2bk::OutputLineEnd,
              sizeof tv2bk::OutputLineEnd);
  output_used += length;
}

void FlushTopics() {
  if (topic_count > 0) PageTopics(topic_bytes, topic_used, topic_ends, topic_pieces, topic_count);
  topic_count = 0;
  topic_used = 0;
}

void AddTopic(std::string_view name, std::string_view source, int piece_index) {
  if (topic_count == kTopicBatch ||
      kTopicBatchBytes - topic_used < static_cast<int>(name.size() + source.size())) {
    FlushTopics();
  }
  std::memcpy(topic_bytes + topic_used, name.data(), name.size());
  topic_used += static_cast<int>(name.size());
  topic_ends[2 * topic_count] = static_cast<uint32_t>(topic_used);
  std::memcpy(topic_bytes + topic_used, source.data(), source.size());
  topic_used += static_cast<int>(source.size());
  topic_ends[2 * topic_count + 1] = static_cast<uint32_t>(topic_used);
  topic_pieces[topic_count++] = static_cast<uint32_t>(piece_index);
}

void FlushSpans() {
  if (span_count > 0) PageSpans(span_records, span_used, span_ends, span_count);
  span_count = 0;
  span_used = 0;
}

void AddSpans(const tv2bk::LineAnalysis& facts) {
  if (span_count == kBatch || kSpanBatchBytes - span_used < tv2bk::web::kMaxSpanRecord) {
    FlushSpans();
  }
  span_used += tv2bk::web::WriteSpanRecord(facts, span_records + span_used);
  span_ends[span_count++] = static_cast<uint32_t>(span_used);
}

// Reads `path` piece by piece as the run reads it into `scan`. With `indexed`, every piece's
// place and every topic name (with its source text) also go to the page, and its conversion
// when output_wanted. False when the file cannot be read whole, or, with `indexed`, when its
// positions cannot be told (2 GiB and more).
bool ScanFile(const std::string_view path, tv2bk::FileScan& scan, bool indexed) {
  tv2bk::TakeIoError();
  tv2bk::TextFileBind(source, tv2bk::ShortString::From(path));
  tv2bk::TextFileSetBuffer(source, source_buffer, tv2bk::kFileBufferSize);
  tv2bk::TextFileOpenRead(source);
  if (tv2bk::TakeIoError() != 0) return false;
  bool positioned = true;
  bool continues = false;
  int count = 0;
  batch_count = 0;
  topic_count = 0;
  topic_used = 0;
  output_used = 0;
  const bool converting = indexed && output_wanted;
  tv2bk::FilePieceReader reader(source);
  for (;;) {
    const int32_t start = indexed ? tv2bk::TextFilePos(source) : 0;
    if (!reader.Next(piece)) break;
    positioned = positioned && start >= 0;
    scan.AddPiece(piece);
    if (converting) AddOutputLine(scan.Last().converted);
    if (indexed && positioned) {
      const tv2bk::LineAnalysis& facts = scan.Last();
      for (int i = 0; i < facts.name_count; ++i) {
        const tv2bk::TextSpan source = facts.topic_names[i].source;
        AddTopic(facts.Name(i),
                 std::string_view(reinterpret_cast<const char*>(facts.input.chars) + source.start,
                                  source.length),
                 count);
      }
      batch_starts[batch_count] = start;
      batch_lengths[batch_count] = facts.converted.length + sizeof tv2bk::OutputLineEnd;
      batch_continues[batch_count] = continues ? 1 : 0;
      if (++batch_count == kBatch) FlushBatch();
    }
    // A piece cut at the capacity goes on in the next one, which belongs to the same line.
    continues = piece.length == tv2bk::kLineCapacity;
    ++count;
  }
  scan.End();
  if (converting) FlushOutput();
  if (indexed && positioned) {
    FlushBatch();
    FlushTopics();
  }
  const bool failed = tv2bk::TakeIoError() != 0;
  tv2bk::TextFileClose(source);
  tv2bk::TakeIoError();
  return !failed && positioned;
}

}  // namespace

extern "C" {

// Converts `input` into `output` exactly as `tv2bk input output` does, console text included
// (it goes to the standard output), and returns the command's exit code.
EMSCRIPTEN_KEEPALIVE int tv2bk_convert(const char* input, const char* output) {
  tv2bk::CommandArguments args;
  args.count = 2;
  args.first = input;
  args.second = output;
  tv2bk::OpenStandardFiles();
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}

// Checks the files of one help project, `paths` separated by line feeds in the order the user
// gave them, as tv2bk-check does, and hands every diagnostic to the page. The file numbered
// `indexed` (or none, -1) also has its pieces and topic names handed over, and with `convert`
// its conversion too: the converted line of each piece the command reads, as the command
// writes it. Returns the number of files that could not be read (or indexed); each is told
// with PageUnreadable.
EMSCRIPTEN_KEEPALIVE int tv2bk_check(const char* paths, int indexed, int convert) {
  output_wanted = convert != 0;
  tv2bk::HelpIndex index;
  std::vector<std::string_view> names;
  std::string_view rest(paths);
  while (!rest.empty()) {
    const size_t end = rest.find(kPathSeparator);
    names.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  int unreadable = 0;
  for (const std::string_view name : names) {
    const int file = index.AddFile(name);
    tv2bk::FileScan scan(index, file);
    if (!ScanFile(name, scan, file == indexed)) {
      PageUnreadable(file);
      ++unreadable;
    }
  }
  for (const tv2bk::Diagnostic& d : index.Finish()) {
    const std::string text = tv2bk::TextWithCode(d);  // as tv2bk-check shows it
    // One past the construct, or 0 where the checker knows no end.
    const double end = d.end_column == tv2bk::kUnknownPosition ? 0 : static_cast<double>(d.end_column);
    PageDiagnostic(d.file, static_cast<double>(d.line), static_cast<double>(d.column), end,
                   static_cast<int>(d.severity), text.data(), static_cast<int>(text.size()));
  }
  return unreadable;
}

// The span records of `count` pieces, held one after another in `bytes`, piece i ending at
// ends[i]: each analysed as tv2bk-check analyses it, and handed over with PageSpans.
EMSCRIPTEN_KEEPALIVE void tv2bk_line_spans(const uint8_t* bytes, const uint32_t* ends, int count) {
  span_count = 0;
  span_used = 0;
  uint32_t start = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t length = ends[i] - start;
    piece = tv2bk::ShortString::From(std::string_view(
        reinterpret_cast<const char*>(bytes) + start,
        length < tv2bk::kShortStringCapacity ? length : tv2bk::kShortStringCapacity));
    start = ends[i];
    tv2bk::AnalyzeLine(piece, line_facts);
    AddSpans(line_facts);
  }
  FlushSpans();
}

// The most bytes a piece holds: a longer line goes on in the next piece.
EMSCRIPTEN_KEEPALIVE int tv2bk_piece_capacity() {
  return tv2bk::kShortStringCapacity;
}

}  // extern "C"
