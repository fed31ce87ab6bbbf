// SPDX-License-Identifier: MIT
// One help source fed piece by piece, as the line reader delivers it with capacity 255, into a
// HelpIndex: each piece is analysed and what its conversion loses or breaks is reported with
// the input's line and byte column. The per-piece path uses fixed storage only.
#ifndef TV2BK_FILE_SCAN_H_
#define TV2BK_FILE_SCAN_H_

#include <cstdint>
#include <string_view>

#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

class FileScan {
 public:
  FileScan(HelpIndex& index, int file) : index_(index), file_(file) {}

  // The next piece, exactly as TextFileReadLine(file, piece, 255) gave it: a piece of 255 bytes
  // is followed by the rest of its input line (perhaps empty) in the next piece.
  void AddPiece(const ShortString& piece);
  // After the last piece.
  void End();

  // The analysis of the last piece added.
  const LineAnalysis& Last() const { return analysis_; }

 private:
  void EndLine();

  HelpIndex& index_;
  int file_;
  uint64_t line_ = 1;                // the input line the next piece belongs to
  uint64_t column_ = 1;              // the input column of its first byte
  uint64_t line_length_ = 0;         // bytes of the line in pieces before it
  bool line_feed_reported_ = false;  // the file's first LF without a CR before it was told
  LineAnalysis analysis_{};
};

// A piece reader gives a file's pieces one by one into a line its caller owns:
//   bool Next(ShortString& line): the next piece in `line`, or false once there is none.
// ScanPieces feeds every piece of `reader` to `scan` through `line`, then ends the scan.
template <class PieceReader>
void ScanPieces(PieceReader& reader, ShortString& line, FileScan& scan) {
  while (reader.Next(line)) scan.AddPiece(line);
  scan.End();
}

// The piece reader of a whole file in memory, giving the pieces the line reader makes of it: a
// line ends at CR, an LF right after the CR belongs to the line end, an LF alone and 1Ah are
// ordinary bytes, a line of more than 255 bytes comes in pieces of 255. The text must outlive it.
class TextPieceReader {
 public:
  explicit TextPieceReader(std::string_view text) : text_(text) {}
  bool Next(ShortString& line);

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// ScanPieces over the pieces of `text`, a whole file in memory (TextPieceReader).
void ScanText(FileScan& scan, std::string_view text);

}  // namespace tv2bk

#endif  // TV2BK_FILE_SCAN_H_
