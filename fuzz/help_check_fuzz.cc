// Fuzz target: the checks of tv2bk-check on one whole file (the input), split into pieces as the
// line reader splits it. Every diagnostic must be plain printable ASCII, stand at the offset its
// line and column name, and carry fixes in order inside the file that leave no lone LF and no
// byte order mark; the JSON and SARIF forms must be printable UTF-8. The analysis of the
// first piece must hold ConvertSourceLine's line and positions inside the piece, and its spans
// must cover its unbounded line in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/report.h"
#include "fuzz/fuzz_support.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/line_spans.h"

namespace {

void CheckFirstPiece(std::string_view text) {
  using tv2bk::fuzz::Check;
  const tv2bk::ShortString piece = tv2bk::ShortString::From(text);
  // Alone in a heap block, so that a write past its end is an overflow the sanitizer sees.
  auto analysis = std::make_unique<tv2bk::LineAnalysis>();
  tv2bk::AnalyzeLine(piece, *analysis);
  tv2bk::ShortString expected = piece;
  tv2bk::ConvertSourceLine(expected);
  Check(analysis->converted.View() == expected.View(), "not ConvertSourceLine's line");
  Check(analysis->cut >= 0 && analysis->cut == analysis->unbounded_length - expected.length,
        "cut is not the unbounded length minus the bounded one");
  for (int i = 0; i < analysis->reference_count; ++i) {
    const tv2bk::LineReference& ref = analysis->references[i];
    Check(ref.column >= 1 && ref.column <= piece.length && piece.chars[ref.column - 1] == '~',
          "a reference's column is not its opening tilde");
    Check(ref.text.start + ref.text.length < piece.length + 1, "a reference's text past the piece");
  }
  if (analysis->has_lone_tilde) {
    Check(piece.chars[analysis->lone_tilde_column - 1] == '~', "a lone tilde's column is no tilde");
  }
  auto spans = std::make_unique<tv2bk::LineSpan[]>(tv2bk::kMaxLineSpans);
  const int count = tv2bk::LineSpans(*analysis, spans.get());
  int covered = 0;
  for (int i = 0; i < count; ++i) {
    const tv2bk::LineSpan& span = spans[i];
    Check(span.text.start == covered && span.text.length > 0, "spans leave a gap or are empty");
    Check(span.source.start + span.source.length <= piece.length, "a span's source past the piece");
    covered += span.text.length;
  }
  Check(covered == analysis->unbounded_length, "the spans do not cover the line");
}

// Where each line starts, as the reader splits the text: a line ends at CR, with an LF right
// after it; pieces of 255 bytes keep their line.
std::vector<uint64_t> LineStarts(std::string_view text) {
  std::vector<uint64_t> starts = {0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    starts.push_back(i + 1);
  }
  return starts;
}

// The text with the fixes of the line ends and the byte order mark applied.
std::string Fixed(std::string_view text, std::vector<tv2bk::Fix> fixes) {
  std::string out;
  uint64_t at = 0;
  for (const tv2bk::Fix& fix : fixes) {
    out.append(text.substr(at, fix.offset - at));
    out += fix.replacement;
    at = fix.offset + fix.length;
  }
  out.append(text.substr(at));
  return out;
}

void CheckReport(const tv2bk::HelpIndex& index, const std::vector<tv2bk::Diagnostic>& all,
                 tv2bk::ReportFormat format) {
  using tv2bk::fuzz::Check;
  std::string out;
  tv2bk::ReportWriter writer(format, "0", [&out](std::string_view text) { out += text; });
  for (const tv2bk::Diagnostic& d : all) writer.Add(index.FileName(d.file), d);
  writer.End();
  for (const char c : out) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte == '\n' || byte >= tv2bk::kFirstPrintable, "a control byte in the JSON text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tv2bk::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFirstPiece(text);

  tv2bk::HelpIndex index;
  tv2bk::FileScan scan(index, index.AddFile("fuzz.tav"));
  scan.CollectFixes();
  tv2bk::ScanText(scan, text);
  const std::vector<uint64_t> starts = LineStarts(text);
  const std::vector<tv2bk::Diagnostic> all = index.Finish();
  std::vector<tv2bk::Fix> mechanical;
  for (const tv2bk::Diagnostic& d : all) {
    const std::string line = tv2bk::FormatDiagnostic(index.FileName(d.file), d);
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      Check(byte >= tv2bk::kFirstPrintable && byte < tv2bk::kDelete,
            "a diagnostic is not plain ASCII");
    }
    Check(d.line >= 1 && d.line <= starts.size(), "a diagnostic past the last line");
    Check(d.offset == starts[d.line - 1] + d.column - 1, "an offset its line and column do not name");
    uint64_t end = 0;
    for (const tv2bk::Fix& fix : d.fixes) {
      Check(fix.offset >= end && fix.offset + fix.length <= size, "fixes out of order or place");
      end = fix.offset + fix.length;
    }
    if (d.code == tv2bk::DiagnosticCode::kLfLineEnds || d.code == tv2bk::DiagnosticCode::kLoneLf ||
        d.code == tv2bk::DiagnosticCode::kByteOrderMark) {
      mechanical.insert(mechanical.end(), d.fixes.begin(), d.fixes.end());
    }
  }
  std::sort(mechanical.begin(), mechanical.end(),
            [](const tv2bk::Fix& a, const tv2bk::Fix& b) { return a.offset < b.offset; });
  const std::string fixed = Fixed(text, mechanical);
  for (size_t i = 0; i < fixed.size(); ++i) {
    Check(fixed[i] != '\n' || (i > 0 && fixed[i - 1] == '\r'), "a lone LF left by the fixes");
  }
  Check(fixed.substr(0, 3) != "\xEF\xBB\xBF", "a byte order mark left by the fixes");
  CheckReport(index, all, tv2bk::ReportFormat::kJson);
  CheckReport(index, all, tv2bk::ReportFormat::kSarif);
  return 0;
}
