// SPDX-License-Identifier: MIT
// The one bounded splice of the string routines: some characters of a ShortString replaced by
// other bytes in place, and whatever then passes the capacity cut off the end, as every
// lengthening edit of a ShortString cuts it. Inline: the markup rules splice on the per-line path.
// Internal to strutil/ and markup/, not installed.
#ifndef TV2BK_STRUTIL_SPLICE_H_
#define TV2BK_STRUTIL_SPLICE_H_

#include <cstdint>
#include <cstring>

#include "tv2bk/short_string.h"

namespace tv2bk {

// `s` keeps its first `head` characters, then takes the `count` bytes at `bytes` in place of its
// next `removed` characters, then keeps its remaining characters: at most `capacity` in all,
// what does not fit coming off the end. Gives how many of the `count` bytes were kept. The
// caller keeps head + removed <= length of s and head <= capacity, and `bytes` clear of the
// characters of `s` from `head` on.
inline int SpliceBounded(ShortString& s, int head, int removed, const uint8_t* bytes, int count,
                         int capacity) {
  const int whole = s.length + count - removed;
  const int new_length = whole < capacity ? whole : capacity;
  const int inserted = count < new_length - head ? count : new_length - head;
  const int kept_tail = new_length - head - inserted;
  // The surviving part of the tail moves first; memmove copies an overlap safely.
  if (kept_tail > 0) std::memmove(s.chars + head + inserted, s.chars + head + removed, kept_tail);
  std::memcpy(s.chars + head, bytes, inserted);
  s.length = static_cast<uint8_t>(new_length);
  return inserted;
}

}  // namespace tv2bk

#endif  // TV2BK_STRUTIL_SPLICE_H_
