// SPDX-License-Identifier: MIT
#include "tv2bk/convert_line.h"

#include <cstring>

#include "markup/line_engine.h"
#include "markup/markup_scan.h"
#include "strutil/byte_copy.h"
#include "strutil/expand_tabs.h"
#include "strutil/splice.h"
#include "tv2bk/pos_search.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

// ReplaceAll for a one-character pattern whose replacement does not hold that character after
// its first one. The search then never finds a character the replacement brought in, so every
// occurrence the line held is replaced in one pass from left to right; a longer replacement
// pushes the rest of the line right, and what passes the capacity falls off the end.
bool ReplaceOneChar(uint8_t ch, const ShortString& replacement, ShortString& s) {
  if (replacement.length == 1)
    return engine::ReplaceByte(s.chars, s.length, ch, replacement.chars[0]);
  auto* const first = static_cast<uint8_t*>(std::memchr(s.chars, ch, s.length));
  if (first == nullptr) return false;
  // The rest of the line from the first occurrence on, replaced, is gathered until it fills
  // the line (the last replacement may reach up to 254 bytes past that), then spliced in place
  // of the old rest, which cuts it at the capacity. The replacement is read before the line is
  // written, so it may be the line itself.
  const int length = s.length;
  const int from = static_cast<int>(first - s.chars);
  const int room = kShortStringCapacity - from;
  const uint8_t* const with = replacement.chars;
  const int with_length = replacement.length;
  uint8_t rest[kShortStringCapacity + kShortStringCapacity];
  int n = 0;
  int i = from;  // at an occurrence
  for (;;) {
    std::memcpy(rest + n, with, with_length);
    n += with_length;
    ++i;
    // The characters up to the next occurrence, as far as the line and the room go.
    const int stop = length - i < room - n ? length : i + room - n;
    while (i < stop && s.chars[i] != ch) rest[n++] = s.chars[i++];
    if (i >= stop) break;
  }
  // n may pass the room by up to 254 bytes: the splice makes the final cut at the capacity.
  SpliceBounded(s, from, length - from, rest, n, kShortStringCapacity);
  return true;
}

}  // namespace

bool ReplaceAll(const ShortString& pattern, const ShortString& replacement, ShortString& s) {
  if (pattern.length == 1 && replacement.length >= 1 &&
      std::memchr(replacement.chars + 1, pattern.chars[0], replacement.length - 1) == nullptr) {
    return ReplaceOneChar(pattern.chars[0], replacement, s);
  }
  bool replaced = false;
  uint8_t p = 0;
  while ((p = PosFrom(pattern, s, p)) != 0) {
    DeleteAt(s, p, pattern.length);
    InsertAt(replacement, s, kShortStringCapacity, p);
    replaced = true;
  }
  return replaced;
}

void ConvertLine(ShortString& s) {
  engine::BoundedLine line{s};
  engine::ApplyRules(line, MarkupIn(s));
}

void ConvertSourceLine(ShortString& line) {
  unsigned markup = MarkupIn(line);
  if ((markup & kHasTab) != 0) {
    AssignBounded(line, ExpandTabs(line, kTabWidth), kShortStringCapacity);
    markup = engine::MarkupOfExpansion(markup, line.chars, line.length);
  }
  engine::BoundedLine bounded{line};
  engine::ApplyRules(bounded, markup);
}

int ConvertLineUnbounded(const uint8_t* line, int length, uint8_t* out) {
  CopyShort(out, line, length);
  engine::UnboundedLine<false> unbounded{out, length, nullptr};
  engine::ApplyRules(unbounded, MarkupIn(line, length));
  return unbounded.length;
}

int ConvertSourceLineUnbounded(const ShortString& piece, uint8_t* out) {
  return engine::ConvertPieceUnbounded(piece.chars, piece.length, MarkupIn(piece), out);
}

}  // namespace tv2bk
