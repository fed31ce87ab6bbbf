// SPDX-License-Identifier: MIT
// One help source fed piece by piece, as the line reader delivers it with capacity 255, into a
// HelpIndex: each piece is analysed and what its conversion loses or breaks is reported with
// the input's line and byte column. The per-piece path uses fixed storage only.
#ifndef TV2BK_FILE_SCAN_H_
#define TV2BK_FILE_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

class FileScan {
 public:
  FileScan(HelpIndex& index, int file) : index_(index), file_(file) {}

  // The next piece, exactly as TextFileReadLine(file, piece, 255) gave it: a piece of 255 bytes
  // is followed by the rest of its input line (perhaps empty) in the next piece. `offset` is
  // where the piece starts in the file, when the reader can tell; diagnostics then carry their
  // byte offsets, and fixes can be made.
  void AddPiece(const ShortString& piece, uint64_t offset = kUnknownPosition);
  // After the last piece.
  void End();

  // The analysis of the last piece added.
  const LineAnalysis& Last() const { return analysis_; }

  // From now on, diagnostics with a mechanical fix carry it (every lone LF of a file in one
  // diagnostic: off by default, as a file with LF line ends would keep one per line).
  void CollectFixes() { collect_fixes_ = true; }

 private:
  void EndLine();
  void CheckFileStart(const ShortString& piece);
  void CheckLineFeeds(const ShortString& piece);
  void CheckTopicNames(const ShortString& piece);
  // A diagnostic at `column` of the current line, its offset set.
  Diagnostic& Tell(uint64_t column, Severity severity, DiagnosticCode code, std::string text);
  void TellCutReference(uint64_t column, std::string_view text, std::string_view kept);
  void TellLoneTilde(uint64_t column);
  void CloseSplitReference(const ShortString& piece);
  void ReportLongLine(std::string text);  // at column 256
  std::string GoesOnText() const;
  uint64_t OffsetOf(uint64_t column) const;  // of an input column of the current line

  HelpIndex& index_;
  int file_;
  uint64_t line_ = 1;                // the input line the next piece belongs to
  uint64_t column_ = 1;              // the input column of its first byte
  uint64_t line_length_ = 0;         // bytes of the line in pieces before it
  uint64_t line_offset_ = 0;         // where the current line starts, or kUnknownPosition
  bool line_feed_reported_ = false;  // the file's first LF without a CR before it was told
  size_t line_feed_diagnostic_ = 0;  // its number in the index, which collects the fixes
  bool collect_fixes_ = false;
  bool first_piece_header_ = false;  // the piece at column 256 became a header
  // A lone "~" at the end of a piece of 255 bytes, which the next piece of its line may close.
  struct SplitReference {
    bool open = false;
    uint64_t column = 0;
    std::string text;  // from after the "~" on
    std::string kept;  // what the output holds from the "~" on
  } split_;
  LineAnalysis analysis_{};
};

// A piece reader gives a file's pieces one by one into a line its caller owns:
//   bool Next(ShortString& line): the next piece in `line`, or false once there is none;
//   uint64_t Offset() const: where the piece last given starts in the file, or
//   kUnknownPosition when the reader cannot tell.
// ScanPieces feeds every piece of `reader` to `scan` through `line`, then ends the scan.
template <class PieceReader>
void ScanPieces(PieceReader& reader, ShortString& line, FileScan& scan) {
  while (reader.Next(line)) scan.AddPiece(line, reader.Offset());
  scan.End();
}

// The piece reader of a whole file in memory, giving the pieces the line reader makes of it, with
// their offsets: a line ends at CR, an LF right after the CR belongs to the line end, an LF alone
// and 1Ah are ordinary bytes, a line of more than 255 bytes comes in pieces of 255. The text must
// outlive it.
class TextPieceReader {
 public:
  explicit TextPieceReader(std::string_view text) : text_(text) {}
  bool Next(ShortString& line);
  uint64_t Offset() const { return start_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
  size_t start_ = 0;
};

// ScanPieces over the pieces of `text`, a whole file in memory (TextPieceReader).
void ScanText(FileScan& scan, std::string_view text);

}  // namespace tv2bk

#endif  // TV2BK_FILE_SCAN_H_
