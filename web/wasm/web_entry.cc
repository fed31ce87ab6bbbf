// The page's way into the library, compiled to WebAssembly: the command's own run on files of
// emscripten's file system, and a second pass that reads the same file as the run reads it to
// tell the page where each line starts in the source and in the output. Every result goes to
// JavaScript through the few functions declared here; nothing is kept between calls.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string_view>

#include "app/convert_line.h"
#include "app/run.h"
#include "strutil/short_string.h"
#include "strutil/tabs.h"
#include "textio/file_position.h"
#include "textio/text_file.h"

namespace {

constexpr uint16_t kFileBufferSize = 12288;
constexpr uint8_t kTabWidth = 8;
constexpr char kTopicPrefix[] = ".topic ";
constexpr uint8_t kTopicPrefixLength = sizeof kTopicPrefix - 1;
constexpr char kNameSeparator = ',';

// Pieces reach JavaScript in batches: where each starts in the source, and how many bytes its
// output line takes with its line end.
constexpr int kBatch = 4096;
double batch_starts[kBatch];
uint32_t batch_lengths[kBatch];
uint8_t batch_continues[kBatch];
int batch_count;

tv2bk::TextFile source;
uint8_t source_buffer[kFileBufferSize];
tv2bk::ShortString piece;
tv2bk::ShortString line;

}  // namespace

// clang-format off
EM_JS(void, PagePieces, (const double* starts, const uint32_t* lengths, const uint8_t* continues,
                         int count), {
  Module['onPieces'](HEAPF64.subarray(starts >> 3, (starts >> 3) + count),
                     HEAPU32.subarray(lengths >> 2, (lengths >> 2) + count),
                     HEAPU8.subarray(continues, continues + count));
});
EM_JS(void, PageTopic, (const uint8_t* name, int length, int piece_index), {
  Module['onTopic'](HEAPU8.slice(name, name + length), piece_index);
});
// clang-format on

namespace {

void FlushBatch() {
  if (batch_count > 0) PagePieces(batch_starts, batch_lengths, batch_continues, batch_count);
  batch_count = 0;
}

void ReportTopicNames(const tv2bk::ShortString& converted, int piece_index) {
  const std::string_view text = converted.View().substr(kTopicPrefixLength);
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find(kNameSeparator, from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from) {
      PageTopic(reinterpret_cast<const uint8_t*>(text.data() + from), static_cast<int>(end - from),
                piece_index);
    }
    from = end + 1;
  }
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

// Reads `input` piece by piece as the run does and hands each piece's source offset and output
// length to the page, with the names of every topic line. Returns the number of pieces, or -1
// when the file cannot be read or its positions cannot be told (2 GiB and more).
EMSCRIPTEN_KEEPALIVE int tv2bk_index(const char* input) {
  tv2bk::TakeIoError();
  tv2bk::TextFileBind(source, tv2bk::ShortString::From(input));
  tv2bk::TextFileSetBuffer(source, source_buffer, kFileBufferSize);
  tv2bk::TextFileOpenRead(source);
  if (tv2bk::TakeIoError() != 0) return -1;
  int count = 0;
  bool continues = false;
  batch_count = 0;
  for (;;) {
    if (tv2bk::TextFileAtEnd(source)) break;
    const int32_t start = tv2bk::TextFilePos(source);
    if (start < 0) {
      count = -1;
      break;
    }
    tv2bk::TextFileReadLine(source, piece, tv2bk::kShortStringCapacity);
    tv2bk::AssignBounded(line, tv2bk::ExpandTabs(piece, kTabWidth), tv2bk::kShortStringCapacity);
    const bool topic = line.length > 0 && line.chars[0] == ':';
    tv2bk::ConvertLine(line);
    if (topic) ReportTopicNames(line, count);
    batch_starts[batch_count] = start;
    batch_lengths[batch_count] = line.length + sizeof tv2bk::OutputLineEnd;
    batch_continues[batch_count] = continues ? 1 : 0;
    if (++batch_count == kBatch) FlushBatch();
    // A piece cut at the capacity goes on in the next one, which belongs to the same line.
    continues = piece.length == tv2bk::kShortStringCapacity;
    ++count;
  }
  FlushBatch();
  const bool failed = tv2bk::TakeIoError() != 0;
  tv2bk::TextFileClose(source);
  tv2bk::TakeIoError();
  return failed ? -1 : count;
}

}  // extern "C"
