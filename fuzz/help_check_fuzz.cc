// Fuzz target: the checks of tv2bk-check on one whole file (the input), split into pieces as the
// line reader splits it. Every diagnostic must be plain printable ASCII; the analysis of the
// first piece must hold ConvertSourceLine's line and positions inside the piece, and its spans
// must cover its unbounded line in order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tv2bk::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFirstPiece(text);

  tv2bk::HelpIndex index;
  tv2bk::FileScan scan(index, index.AddFile("fuzz.tav"));
  tv2bk::ScanText(scan, text);
  for (const tv2bk::Diagnostic& d : index.Finish()) {
    const std::string line = tv2bk::FormatDiagnostic(index.FileName(d.file), d);
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      Check(byte >= tv2bk::kFirstPrintable && byte < tv2bk::kDelete,
            "a diagnostic is not plain ASCII");
    }
  }
  return 0;
}
