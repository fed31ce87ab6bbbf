#include "tv2bk/pos_search.h"

#include <cstring>

namespace tv2bk {

uint8_t PosFrom(const ShortString& pattern, const ShortString& s, uint8_t start) {
  const int length = s.length;
  const int m = pattern.length;
  if (start >= length) return 0;  // Also covers the empty text.
  if (m == 0) return static_cast<uint8_t>(start + 1);
  if (m > length - start) return 0;

  const uint8_t first = pattern.chars[0];
  if (m == 1) {
    // The converter's hot path: markup characters are searched one at a time.
    const auto* hit = static_cast<const uint8_t*>(
        std::memchr(s.chars + start, first, static_cast<size_t>(length - start)));
    return hit == nullptr ? 0 : static_cast<uint8_t>(hit - s.chars + 1);
  }
  // Candidates begin at start + 1 .. length - m + 1; in 0-based offsets that is
  // [start, length - m]. Each candidate is located by its first character.
  const uint8_t* scan = s.chars + start;
  const uint8_t* const end = s.chars + (length - m + 1);
  while (scan < end) {
    const auto* hit = static_cast<const uint8_t*>(std::memchr(scan, first, end - scan));
    if (hit == nullptr) return 0;
    if (std::memcmp(hit + 1, pattern.chars + 1, m - 1) == 0) {
      return static_cast<uint8_t>(hit - s.chars + 1);
    }
    scan = hit + 1;
  }
  return 0;
}

uint8_t PosFirst(const ShortString& pattern, const ShortString& s) {
  return PosFrom(pattern, s, 0);
}

uint8_t PosBackFrom(const ShortString& pattern, const ShortString& s, uint8_t from) {
  const int m = pattern.length;
  if (from == 0 || from > s.length) return 0;  // Also covers the empty text.
  if (m == 0) return from;
  if (m > from) return 0;

  if (m == 1) {
    const uint8_t ch = pattern.chars[0];
    for (int p = from; p >= 1; --p) {
      if (s.chars[p - 1] == ch) return static_cast<uint8_t>(p);
    }
    return 0;
  }
  // Occurrences ending at from, from - 1, ..., m, each compared from its last character back.
  for (int e = from; e >= m; --e) {
    int j = m;
    while (j >= 1 && s.chars[e - m + j - 1] == pattern.chars[j - 1]) --j;
    if (j == 0) return static_cast<uint8_t>(e - m + 1);
  }
  return 0;
}

uint8_t PosLast(const ShortString& pattern, const ShortString& s) {
  return PosBackFrom(pattern, s, s.length);
}

uint8_t CountOccurrences(const ShortString& pattern, const ShortString& s) {
  // At most one occurrence begins at each of the at most 255 positions, so the count fits.
  uint8_t count = 0;
  for (uint8_t p = PosFrom(pattern, s, 0); p != 0; p = PosFrom(pattern, s, p)) ++count;
  return count;
}

ShortString RemoveChar(uint8_t ch, const ShortString& s) {
  ShortString result;
  int n = 0;
  for (int i = 0; i < s.length; ++i) {
    if (s.chars[i] != ch) result.chars[n++] = s.chars[i];
  }
  result.length = static_cast<uint8_t>(n);
  return result;
}

ShortString ReplaceChar(uint8_t old_ch, uint8_t new_ch, const ShortString& s) {
  ShortString result;
  for (int i = 0; i < s.length; ++i) {
    result.chars[i] = s.chars[i] == old_ch ? new_ch : s.chars[i];
  }
  result.length = s.length;
  return result;
}

}  // namespace tv2bk
