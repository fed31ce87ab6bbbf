// SPDX-License-Identifier: MIT
// The piece reader of a text file: its pieces exactly as tv2bk reads its input (TextFileReadLine
// with capacity 255 until TextFileAtEnd) into a line the caller owns. A failed read ends the
// pieces without its own, and its code stays pending for the caller to take.
#ifndef TV2BK_TEXTIO_PIECE_READER_H_
#define TV2BK_TEXTIO_PIECE_READER_H_

#include "textio/text_file.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

// A piece reader as ScanPieces (tv2bk/file_scan.h) takes it, over `file`, open for reading.
class FilePieceReader {
 public:
  explicit FilePieceReader(TextFile& file) : file_(file) {}

  bool Next(ShortString& line) {
    if (TextFileAtEnd(file_) || IoErrorPending()) return false;
    TextFileReadLine(file_, line, kLineCapacity);
    return !IoErrorPending();
  }

 private:
  TextFile& file_;
};

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_PIECE_READER_H_
