// SPDX-License-Identifier: MIT
// The piece reader of a text file: its pieces exactly as tv2bk reads its input (TextFileReadLine
// with capacity 255 until TextFileAtEnd) into a line the caller owns. A failed read ends the
// pieces without its own, and its code stays pending for the caller to take.
#ifndef TV2BK_TEXTIO_PIECE_READER_H_
#define TV2BK_TEXTIO_PIECE_READER_H_

#include <cstdint>

#include "textio/file_position.h"
#include "textio/text_file.h"
#include "tv2bk/diagnostic.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

// A piece reader as ScanPieces (tv2bk/file_scan.h) takes it, over `file`, open for reading.
// With `positions`, each piece's offset in the file is asked of it, until it cannot tell (a pipe,
// or past 2 GiB); without, no offset is known.
class FilePieceReader {
 public:
  explicit FilePieceReader(TextFile& file, bool positions = false)
      : file_(file), positions_(positions) {}

  bool Next(ShortString& line) {
    if (TextFileAtEnd(file_) || IoErrorPending()) return false;
    if (positions_) {
      const int32_t position = TextFilePos(file_);
      positions_ = position >= 0;
      offset_ = positions_ ? static_cast<uint64_t>(position) : kUnknownPosition;
    }
    TextFileReadLine(file_, line, kLineCapacity);
    return !IoErrorPending();
  }
  uint64_t Offset() const { return offset_; }

 private:
  TextFile& file_;
  bool positions_;
  uint64_t offset_ = kUnknownPosition;
};

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_PIECE_READER_H_
