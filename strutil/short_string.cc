#include "tv2bk/short_string.h"

#include <algorithm>
#include <cstring>

#include "strutil/splice.h"

namespace tv2bk {

void AssignBounded(ShortString& dest, const ShortString& source, uint8_t capacity) {
  const int n = std::min<int>(source.length, capacity);
  // memmove: assigning a string to itself is allowed.
  std::memmove(dest.chars, source.chars, n);
  dest.length = static_cast<uint8_t>(n);
}

ShortString JoinBounded(const ShortString& left, const ShortString& right) {
  ShortString result;
  std::memcpy(result.chars, left.chars, left.length);
  const int taken = std::min<int>(right.length, kShortStringCapacity - left.length);
  std::memcpy(result.chars + left.length, right.chars, taken);
  result.length = static_cast<uint8_t>(left.length + taken);
  return result;
}

ShortString CopySub(const ShortString& s, int16_t index, int16_t count) {
  ShortString result;
  // Widened to int so that clamping and the end test cannot overflow 16 bits.
  const int n = std::max<int>(count, 0);
  const int from = std::max<int>(index, 1);
  if (from > s.length) return result;
  const int taken = std::min(n, s.length - from + 1);
  std::memcpy(result.chars, s.chars + from - 1, taken);
  result.length = static_cast<uint8_t>(taken);
  return result;
}

void DeleteAt(ShortString& s, int16_t index, int16_t count) {
  int from = index;
  int n = count;
  if (from < 1) {
    // The characters "before position 1" are counted as deleted, so they use up the count.
    n -= 1 - from;
    from = 1;
  }
  if (n <= 0 || from > s.length) return;
  if (from + n - 1 >= s.length) {
    s.length = static_cast<uint8_t>(from - 1);
    return;
  }
  std::memmove(s.chars + from - 1, s.chars + from - 1 + n, s.length - (from - 1 + n));
  s.length = static_cast<uint8_t>(s.length - n);
}

void InsertAt(const ShortString& source, ShortString& s, uint8_t capacity, int16_t index) {
  if (source.length == 0) return;
  const int k = std::clamp<int>(index, 1, s.length + 1);
  if (k > capacity) return;
  // When S is its own Source, the tail move of the splice would overwrite the text still to be
  // inserted, so it is taken from a copy.
  if (&source == &s) {
    const ShortString copy = source;
    SpliceBounded(s, k - 1, 0, copy.chars, copy.length, capacity);
    return;
  }
  SpliceBounded(s, k - 1, 0, source.chars, source.length, capacity);
}

uint8_t FindSub(const ShortString& pattern, const ShortString& s) {
  const int m = pattern.length;
  if (m == 0 || m > s.length) return 0;
  const int last_start = s.length - m + 1;
  for (int p = 1; p <= last_start; ++p) {
    if (std::memcmp(s.chars + p - 1, pattern.chars, m) == 0) return static_cast<uint8_t>(p);
  }
  return 0;
}

}  // namespace tv2bk
