// SPDX-License-Identifier: MIT
#include "app/fast_path.h"

#include <atomic>
#include <bit>
#include <cstdint>

#include "markup/block_scan.h"
#include "markup/line_engine.h"
#include "markup/markup_scan.h"
#include "strutil/byte_copy.h"
#include "textio/file_position.h"
#include "textio/os.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

constexpr int kLineEndBytes = sizeof OutputLineEnd;
constexpr uint64_t kAllBits = ~uint64_t{0};

static_assert(kFileBufferSize <= kMaxMarkedBlock, "a block the marks cannot hold");

bool fast_path_on = true;

// The marks of the block last seen, told by where it starts in the file, its length and its
// buffer: each block is marked once, however often the loop hands a line back and forth.
BlockMarks marks;
const uint8_t* marked_data = nullptr;
int32_t marked_at = -1;
int marked_fill = -1;

// The line ends of the marked block from a given byte on, taken in order from the marks a word
// at a time: each line's end is one count of trailing zeros, with no search from its start.
class LineEnds {
 public:
  LineEnds(int from, int fill)
      : last_word_((fill - 2) / kMarkWordBits),
        limit_(fill - 1),
        word_(from / kMarkWordBits),
        bits_(from < limit_ ? marks.words[word_].line_ends & (kAllBits << (from % kMarkWordBits))
                            : 0) {}

  // The next line end, or -1 when there is none before the block's last byte (a line end there
  // would make the reader look at the next block).
  int Next() {
    while (bits_ == 0) {
      if (word_ >= last_word_) return -1;
      bits_ = marks.words[++word_].line_ends;
    }
    const int at = word_ * kMarkWordBits + std::countr_zero(bits_);
    bits_ &= bits_ - 1;
    return at < limit_ ? at : -1;
  }

 private:
  int last_word_;
  int limit_;
  int word_;
  uint64_t bits_;
};

// MarkupIn of the line in [from, to), from the marks; from < to.
unsigned MarkupOf(int from, int to) {
  const int first = from / kMarkWordBits;
  const int last = (to - 1) / kMarkWordBits;
  const uint64_t head = kAllBits << (from % kMarkWordBits);
  const uint64_t tail = kAllBits >> (kMarkWordBits - (to - last * kMarkWordBits));
  MarkWord found = marks.words[first];
  if (first == last) {
    const uint64_t in_line = head & tail;
    found = {0, found.at_or_caret & in_line, found.braces & in_line, found.tildes & in_line,
             found.tabs & in_line};
  } else {
    found = {0, found.at_or_caret & head, found.braces & head, found.tildes & head,
             found.tabs & head};
    for (int w = first + 1; w <= last; ++w) {
      const MarkWord& word = marks.words[w];
      const uint64_t in_line = w == last ? tail : kAllBits;
      found.at_or_caret |= word.at_or_caret & in_line;
      found.braces |= word.braces & in_line;
      found.tildes |= word.tildes & in_line;
      found.tabs |= word.tabs & in_line;
    }
  }
  return (found.at_or_caret != 0 ? kHasAtOrCaret : 0U) | (found.braces != 0 ? kHasBrace : 0U) |
         (found.tildes != 0 ? kHasTilde : 0U) | (found.tabs != 0 ? kHasTab : 0U);
}

// The bits of one kind of the `length` (1 to 255) bytes at index `from` of the marked block, as
// the engine's byte masks hold them: bit 0 for the line's first byte, none past its end. The
// word after a line's last one may be read (the marks keep a clear one past the block).
void LineBits(uint64_t MarkWord::*kind, int from, int length, ByteMask& mask) {
  const int first = from / kMarkWordBits;
  const int shift = from % kMarkWordBits;
  const int last = LastMaskWord(length);
  for (int j = 0; j <= last; ++j) {
    // Shifted by one and then the rest, so that a shift of 0 brings in nothing.
    mask[j] = marks.words[first + j].*kind >> shift | (marks.words[first + j + 1].*kind << 1)
                                                          << (kMarkWordBits - 1 - shift);
  }
  mask[last] &= kAllBits >> (kMarkWordBits * (last + 1) - length);
}

// Where a line's conversion goes when the output buffer has less room than the longest.
uint8_t scratch[kUnboundedLineRoom];

// The output of the line of `length` bytes at index `from` of the marked block `bytes` (in a
// buffer of `capacity`), put at `to`, where the output's buffer has `room` bytes before its line
// end; gives its length, or -1 when it does not fit or would be cut.
int ConvertLine(const uint8_t* bytes, int capacity, int from, int length, uint8_t* to, int room) {
  const uint8_t* const line = bytes + from;
  const unsigned markup = length == 0 ? 0 : MarkupOf(from, from + length);
  // A line of the usual length is copied as a fixed run of moves, where the block and the
  // output's buffer both have that much room.
  const bool slack = length <= kSlackCopyBytes && from + kSlackCopyBytes <= capacity;
  if (markup == 0 &&
      (length == 0 || (line[0] != rules::kHeadingMark && line[0] != rules::kTopicMark))) {
    if (length >= room) return -1;
    if (slack && room >= kSlackCopyBytes) {
      CopyWithSlack(to, line);
    } else {
      CopyShort(to, line, length);
    }
    return length;
  }
  // Converted without the limit: every rule after the tab expansion only lengthens the line,
  // and the bounded string cuts only past 255, so a result of 255 or less is exact.
  const bool direct = room >= kUnboundedLineRoom;
  uint8_t* const at = direct ? to : scratch;
  int n;
  if ((markup & kHasTab) == 0) {
    if (slack) {
      CopyWithSlack(at, line);
    } else {
      CopyShort(at, line, length);
    }
    // Without tabs the line keeps its bytes' places until the references, so its tildes are
    // the block's.
    ByteMask tildes;
    if ((markup & kHasTilde) != 0) LineBits(&MarkWord::tildes, from, length, tildes);
    n = engine::ConvertCopiedUnbounded(at, length, markup, &tildes);
  } else {
    ByteMask tabs;
    LineBits(&MarkWord::tabs, from, length, tabs);
    n = engine::ConvertPieceUnbounded(line, length, markup, at, &tabs, capacity - from);
  }
  if (n > kShortStringCapacity || n >= room) return -1;
  if (!direct) CopyShort(to, scratch, n);
  return n;
}

// The percentage after each line, when there is a display. Those that repeat the last one
// written are held back while the console's buffer has room for them, and written together
// before the next other write and at the end: the same bytes in the same writes, without a call
// for each line.
class LinePercentages {
 public:
  explicit LinePercentages(ProgressDisplay* display)
      : display_(display),
        hold_(display != nullptr && ProgressCanHold(*display)),
        room_(hold_ ? ProgressRepeatRoom(*display) : 0) {}

  // After the line that ends before `position`: false when its percentage left an I/O error
  // pending, which stops the fast path.
  bool Show(int32_t position) {
    if (display_ == nullptr) return true;
    if (held_ < room_ && ProgressRepeats(*display_, position)) {
      ++held_;
      return true;
    }
    WriteHeld();
    ShowProgress(*display_, position);
    if (IoErrorPending()) return false;
    if (hold_) room_ = ProgressRepeatRoom(*display_);
    return true;
  }

  void WriteHeld() {
    if (held_ == 0) return;
    ShowHeldProgress(*display_, held_);
    held_ = 0;
  }

 private:
  ProgressDisplay* display_;
  bool hold_;
  int room_;
  int held_ = 0;
};

}  // namespace

bool BeginFastPath(const TextFile& in, const TextFile& out) {
  marked_data = nullptr;
  return fast_path_on && BlockScanPays() && OsPositionIsKept(in.FileHandle) &&
         out.FlushRoutine == nullptr && in.BufferCapacity <= kMaxMarkedBlock;
}

bool ConvertFastLines(TextFile& in, TextFile& out, ProgressDisplay* progress) {
  const int32_t here = TextFilePos(in);
  if (here < 0) return false;
  const int start = in.BufferIndex;
  const int fill = in.BufferFill;
  const int32_t block_at = here - start;
  const uint8_t* const bytes = in.BufferData;
  if (bytes != marked_data || block_at != marked_at || fill != marked_fill) {
    MarkBlock(bytes, fill, InputLineEnd, marks);
    marked_data = bytes;
    marked_at = block_at;
    marked_fill = fill;
  }
  uint8_t* const to = out.BufferData;
  const int capacity = out.BufferCapacity;
  int i = start;
  int o = out.BufferIndex;
  LineEnds ends(i, fill);
  LinePercentages percentages(progress);
  for (;;) {
    const int end = ends.Next();
    if (end < 0) break;
    const int length = end - i;
    if (length >= kShortStringCapacity) break;
    // The line and its line end must leave the buffer short of full, as the loop's writes of
    // them do when they hand nothing over.
    const int n =
        ConvertLine(bytes, in.BufferCapacity, i, length, to + o, capacity - o - kLineEndBytes);
    if (n < 0) break;
    to[o + n] = OutputLineEnd[0];
    to[o + n + 1] = OutputLineEnd[1];
    o += n + kLineEndBytes;
    i = end + 1 + (bytes[end + 1] == kLineFeed ? 1 : 0);
    if (!percentages.Show(block_at + i)) break;
  }
  percentages.WriteHeld();
  std::atomic_signal_fence(std::memory_order_release);
  in.BufferIndex = static_cast<uint16_t>(i);
  out.BufferIndex = static_cast<uint16_t>(o);
  return i != start;
}

void EnableFastPath(bool on) {
  fast_path_on = on;
}

}  // namespace tv2bk
