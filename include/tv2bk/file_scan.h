// SPDX-License-Identifier: MIT
// One help source fed piece by piece, as the line reader delivers it with capacity 255, into a
// HelpIndex: each piece is analysed and what its conversion loses or breaks is reported with
// the input's line and byte column. The per-piece path uses fixed storage only.
#ifndef TV2BK_FILE_SCAN_H_
#define TV2BK_FILE_SCAN_H_

#include <cstddef>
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

// The piece of `text` that starts at byte `at`, as the line reader makes it (see ScanText), in
// `piece`; gives where the next piece starts (text.size() after the last).
size_t NextPiece(std::string_view text, size_t at, ShortString& piece);

// Feeds `text`, a whole file in memory, to `scan` in the pieces the line reader makes of it: a
// line ends at CR, an LF right after the CR belongs to the line end, an LF alone and 1Ah are
// ordinary bytes, a line of more than 255 bytes comes in pieces of 255. Calls End.
void ScanText(FileScan& scan, std::string_view text);

}  // namespace tv2bk

#endif  // TV2BK_FILE_SCAN_H_
