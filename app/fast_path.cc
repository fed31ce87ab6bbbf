// SPDX-License-Identifier: MIT
#include "app/fast_path.h"

#include <atomic>
#include <bit>
#include <cstdint>

#include "markup/block_scan.h"
#include "strutil/byte_copy.h"
#include "textio/file_position.h"
#include "textio/os.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

constexpr int kLineEndBytes = sizeof OutputLineEnd;
constexpr uint8_t kHeadingMark = '%';
constexpr uint8_t kTopicMark = ':';
constexpr uint64_t kAllBits = ~uint64_t{0};

static_assert(kFileBufferSize <= kMaxMarkedBlock, "a block the marks cannot hold");

bool fast_path_on = true;

// The marks of the block last seen, told by where it starts in the file, its length and its
// buffer: each block is marked once, however often the loop hands a line back and forth.
BlockMarks marks;
const uint8_t* marked_data = nullptr;
int32_t marked_at = -1;
int marked_fill = -1;

// The position of the first line end at or after `from`, or -1 when there is none before the
// block's last byte (a line end there would make the reader look at the next block).
int NextLineEnd(int from, int fill) {
  if (from >= fill - 1) return -1;
  const int last_word = (fill - 2) / kMarkWordBits;
  int w = from / kMarkWordBits;
  uint64_t bits = marks.line_ends[w] & (kAllBits << (from % kMarkWordBits));
  while (bits == 0) {
    if (++w > last_word) return -1;
    bits = marks.line_ends[w];
  }
  const int at = w * kMarkWordBits + std::countr_zero(bits);
  return at < fill - 1 ? at : -1;
}

// Whether a byte in [from, to) is marked as markup; from < to.
bool MarkupBetween(int from, int to) {
  const int first = from / kMarkWordBits;
  const int last = (to - 1) / kMarkWordBits;
  const uint64_t head = kAllBits << (from % kMarkWordBits);
  const uint64_t tail = kAllBits >> (kMarkWordBits - (to - last * kMarkWordBits));
  if (first == last) return (marks.markup[first] & head & tail) != 0;
  uint64_t found = (marks.markup[first] & head) | (marks.markup[last] & tail);
  for (int w = first + 1; w < last; ++w) found |= marks.markup[w];
  return found != 0;
}

// A line with none of the rules' characters and neither mark in front is its own output.
bool NeedsRules(const uint8_t* line, int from, int to) {
  if (from == to) return false;
  return line[from] == kHeadingMark || line[from] == kTopicMark || MarkupBetween(from, to);
}

// Converts a line that needs the rules into `to` and gives its length, or -1 when the result
// does not fit in `room` bytes.
int ConvertRuleLine(const uint8_t* line, int length, uint8_t* to, int room) {
  ShortString s;
  s.length = static_cast<uint8_t>(length);
  CopyShort(s.chars, line, length);
  ConvertSourceLine(s);
  if (s.length >= room) return -1;
  CopyShort(to, s.chars, s.length);
  return s.length;
}

}  // namespace

bool BeginFastPath(const TextFile& in, const TextFile& out) {
  marked_data = nullptr;
  return fast_path_on && OsPositionIsKept(in.FileHandle) && out.FlushRoutine == nullptr &&
         in.BufferCapacity <= kMaxMarkedBlock;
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
  for (;;) {
    const int end = NextLineEnd(i, fill);
    if (end < 0) break;
    const int length = end - i;
    if (length >= kShortStringCapacity) break;
    // The line and its line end must leave the buffer short of full, as the loop's writes of
    // them do when they hand nothing over.
    const int room = capacity - o - kLineEndBytes;
    int n = length;
    if (NeedsRules(bytes, i, end)) {
      n = ConvertRuleLine(bytes + i, length, to + o, room);
      if (n < 0) break;
    } else {
      if (length >= room) break;
      CopyShort(to + o, bytes + i, length);
    }
    to[o + n] = OutputLineEnd[0];
    to[o + n + 1] = OutputLineEnd[1];
    o += n + kLineEndBytes;
    i = end + 1 + (bytes[end + 1] == kLineFeed ? 1 : 0);
    if (progress != nullptr) {
      ShowProgress(*progress, block_at + i);
      if (IoErrorPending()) break;
    }
  }
  std::atomic_signal_fence(std::memory_order_release);
  in.BufferIndex = static_cast<uint16_t>(i);
  out.BufferIndex = static_cast<uint16_t>(o);
  return i != start;
}

void EnableFastPath(bool on) {
  fast_path_on = on;
}

}  // namespace tv2bk
