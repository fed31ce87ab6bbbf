// The page's way into the library, compiled to WebAssembly: the command's own run on files of
// emscripten's file system, and the analysis of tv2bk-check over the same files read as the run
// reads them, which also tells the page where each line starts in the source and the output.
// Results go to JavaScript through the few functions declared here; nothing outlives a call.
#include <emscripten/emscripten.h>

#include <cstdint>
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

namespace {

constexpr char kPathSeparator = '\n';

// Pieces reach JavaScript in batches: where each starts in the source, how many bytes its output
// line takes with its line end, and whether it goes on from the piece before (a long line).
constexpr int kBatch = 4096;
double batch_starts[kBatch];
uint32_t batch_lengths[kBatch];
uint8_t batch_continues[kBatch];
int batch_count;

tv2bk::TextFile source;
uint8_t source_buffer[tv2bk::kFileBufferSize];
tv2bk::LineAnalysis line_facts;  // large: kept static, as the analysis asks

}  // namespace

// clang-format off
EM_JS(void, PagePieces, (const double* starts, const uint32_t* lengths, const uint8_t* continues,
                         int count), {
  Module['onPieces'](HEAPF64.subarray(starts >> 3, (starts >> 3) + count),
                     HEAPU32.subarray(lengths >> 2, (lengths >> 2) + count),
                     HEAPU8.subarray(continues, continues + count));
});
EM_JS(void, PageTopic, (const char* name, int length, int piece_index), {
  Module['onTopic'](HEAPU8.slice(name, name + length), piece_index);
});
EM_JS(void, PageDiagnostic, (int file, double line, double column, int severity,
                             const char* text, int length), {
  Module['onDiagnostic'](file, line, column, severity, HEAPU8.subarray(text, text + length));
});
EM_JS(void, PageUnreadable, (int file), { Module['onUnreadable'](file); });
EM_JS(void, PageLineFacts, (const uint8_t* columns, int references, int lone_tilde, int cut), {
  Module['onLineFacts'](HEAPU8.slice(columns, columns + 2 * references), lone_tilde, cut);
});
// clang-format on

namespace {

void FlushBatch() {
  if (batch_count > 0) PagePieces(batch_starts, batch_lengths, batch_continues, batch_count);
  batch_count = 0;
}

// Reads `path` piece by piece as the run reads it into `scan`. With `indexed`, every piece's
// place and every topic name also go to the page. False when the file cannot be read whole,
// or, with `indexed`, when its positions cannot be told (2 GiB and more).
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
  tv2bk::FilePieceReader reader(source);
  tv2bk::ShortString piece;
  for (;;) {
    const int32_t start = indexed ? tv2bk::TextFilePos(source) : 0;
    if (!reader.Next(piece)) break;
    positioned = positioned && start >= 0;
    scan.AddPiece(piece);
    if (indexed && positioned) {
      const tv2bk::LineAnalysis& facts = scan.Last();
      for (int i = 0; i < facts.name_count; ++i) {
        const std::string_view name = facts.Name(i);
        PageTopic(name.data(), static_cast<int>(name.size()), count);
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
  if (indexed && positioned) FlushBatch();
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
// `indexed` (or none, -1) also has its pieces and topic names handed over. Returns the number
// of files that could not be read (or indexed); each is told with PageUnreadable.
EMSCRIPTEN_KEEPALIVE int tv2bk_check(const char* paths, int indexed) {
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
    PageDiagnostic(d.file, static_cast<double>(d.line), static_cast<double>(d.column),
                   static_cast<int>(d.severity), d.text.data(), static_cast<int>(d.text.size()));
  }
  return unreadable;
}

// What the conversion does to one piece of at most 255 bytes, for the page's highlighting: the
// column and length of each reference (its tildes included), the column of a lone tilde (0 for
// none) and the characters cut off at 255.
EMSCRIPTEN_KEEPALIVE void tv2bk_line_facts(const uint8_t* bytes, int length) {
  const tv2bk::ShortString piece = tv2bk::ShortString::From(std::string_view(
      reinterpret_cast<const char*>(bytes),
      static_cast<size_t>(length < tv2bk::kShortStringCapacity ? length
                                                               : tv2bk::kShortStringCapacity)));
  tv2bk::AnalyzeLine(piece, line_facts);
  static uint8_t columns[2 * tv2bk::kMaxLineReferences];
  for (int i = 0; i < line_facts.reference_count; ++i) {
    columns[2 * i] = line_facts.references[i].column;
    columns[2 * i + 1] = static_cast<uint8_t>(line_facts.references[i].text.length + 2);
  }
  PageLineFacts(columns, line_facts.reference_count,
                line_facts.has_lone_tilde ? line_facts.lone_tilde_column : 0, line_facts.cut);
}

}  // extern "C"
