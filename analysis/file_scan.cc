#include "tv2bk/file_scan.h"

#include <cstring>
#include <string>

#include "analysis/wording.h"

namespace tv2bk {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeedChar = 0x0A;

}  // namespace

void FileScan::AddPiece(const ShortString& piece) {
  AnalyzeLine(piece, analysis_);
  const LineAnalysis& a = analysis_;
  const uint64_t before = column_ - 1;  // input columns in earlier pieces of the line

  if (a.cut > 0) {
    index_.Report(
        file_, line_, column_, Severity::kWarning,
        Count(a.cut, "character", "characters") + " cut off at column 255 by the conversion");
  }
  if (a.tab_loss == TabLoss::kEndsLine && a.tab_lost > 0) {
    index_.Report(file_, line_, before + a.tab_column, Severity::kWarning,
                  "tab at column " + std::to_string(before + a.tab_column) + " ends the line; " +
                      Count(a.tab_lost, "character", "characters") + " dropped");
  } else if (a.tab_loss == TabLoss::kPushesPast) {
    index_.Report(file_, line_, before + a.tab_column, Severity::kWarning,
                  "tab expansion pushes " + Count(a.tab_lost, "character", "characters") +
                      " past column 255");
  }
  for (int i = 0; i < a.name_count; ++i) index_.DefineName(file_, line_, column_, a.Name(i));
  for (int i = 0; i < a.reference_count; ++i) {
    index_.AddReference(file_, line_, before + a.references[i].column, a.ReferenceText(i),
                        a.ReferenceTarget(i));
  }
  if (a.has_lone_tilde) {
    index_.Report(file_, line_, before + a.lone_tilde_column, Severity::kWarning,
                  "lone \"~\" left as text");
  }
  // The reader takes an LF right after a CR with the line end, so any LF in a piece stands
  // alone. Told once: a file with LF line ends has one in every line.
  if (!line_feed_reported_) {
    const void* lf = std::memchr(piece.chars, kLineFeedChar, piece.length);
    if (lf != nullptr) {
      const auto at = static_cast<uint64_t>(static_cast<const uint8_t*>(lf) - piece.chars);
      index_.Report(file_, line_, column_ + at, Severity::kWarning,
                    "line feed without carriage return does not end a line");
      line_feed_reported_ = true;
    }
  }

  if (piece.length == kLineCapacity) {  // the line goes on in the next piece
    line_length_ += piece.length;
    column_ += piece.length;
    return;
  }
  line_length_ += piece.length;
  EndLine();
}

void FileScan::EndLine() {
  if (line_length_ > kLineCapacity) {
    index_.Report(file_, line_, kLineCapacity + 1, Severity::kWarning,
                  "line of " + std::to_string(line_length_) +
                      " characters continues as a separate line after column 255");
  } else if (column_ > 1) {  // 255 bytes, then the empty piece before the line end
    index_.Report(file_, line_, kLineCapacity + 1, Severity::kWarning,
                  "line of 255 characters is followed by an empty line");
  }
  ++line_;
  column_ = 1;
  line_length_ = 0;
}

void FileScan::End() {
  // A file that ends right after a piece of 255 bytes has no empty piece to follow it.
  if (line_length_ > kLineCapacity) {
    index_.Report(file_, line_, kLineCapacity + 1, Severity::kWarning,
                  "line of " + std::to_string(line_length_) +
                      " characters continues as a separate line after column 255");
  }
  line_length_ = 0;
  column_ = 1;
}

bool TextPieceReader::Next(ShortString& line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  const size_t size = text_.size();
  if (at_ >= size) return false;
  size_t n = 0;
  while (n < kLineCapacity && at_ + n < size && bytes[at_ + n] != kCarriageReturn) ++n;
  std::memcpy(line.chars, bytes + at_, n);
  line.length = static_cast<uint8_t>(n);
  at_ += n;
  if (n < kLineCapacity && at_ < size) {  // stopped at a CR: the line end
    ++at_;
    if (at_ < size && bytes[at_] == kLineFeedChar) ++at_;
  }
  return true;
}

void ScanText(FileScan& scan, std::string_view text) {
  TextPieceReader reader(text);
  ShortString piece;
  ScanPieces(reader, piece, scan);
}

}  // namespace tv2bk
