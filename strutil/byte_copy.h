// SPDX-License-Identifier: MIT
// Copies of the few bytes of a line or a name, without the library call or string instruction
// that compilers put in for sizes known only at run time, both slow to start on so few bytes;
// the ranges must not overlap. An internal helper of strutil/, markup/ and textio/, not installed.
#ifndef TV2BK_STRUTIL_BYTE_COPY_H_
#define TV2BK_STRUTIL_BYTE_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv2bk {

// memcpy in moves of 16, 8 or 4 bytes, the last one overlapping the one before it, so that a
// run of any length up to a line's takes a few moves and no loop over single bytes (but for
// fewer than four).
inline void CopyShort(uint8_t* to, const uint8_t* from, int count) {
  constexpr int kBlock = 16;
  constexpr int kWord = sizeof(uint64_t);
  constexpr int kHalfWord = sizeof(uint32_t);
  if (count >= kBlock) {
    for (int i = 0; i + kBlock < count; i += kBlock) std::memcpy(to + i, from + i, kBlock);
    std::memcpy(to + count - kBlock, from + count - kBlock, kBlock);
  } else if (count >= kWord) {
    std::memcpy(to, from, kWord);
    std::memcpy(to + count - kWord, from + count - kWord, kWord);
  } else if (count >= kHalfWord) {
    std::memcpy(to, from, kHalfWord);
    std::memcpy(to + count - kHalfWord, from + count - kHalfWord, kHalfWord);
  } else {
    for (int i = 0; i < count; ++i) to[i] = from[i];
  }
}

// The most bytes CopyWithSlack copies: nearly every line of help text is no longer.
inline constexpr int kSlackCopyBytes = 96;

// The first kSlackCopyBytes bytes at `from` copied to `to`, which compilers make a fixed run of
// vector moves, for a caller that needs fewer of them and has that much room on both sides: no
// branch on the count, which varies from line to line and so is mispredicted where a loop or a
// choice of move sizes depends on it. The ranges must not overlap.
inline void CopyWithSlack(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, kSlackCopyBytes);
}

// Copies the bytes before the first `stop` among the `count` bytes at `from` to `to`, and gives
// how many that is (`count` when there is no `stop`). Bytes after the stop, up to `count`, may
// be copied too: `to` must have room for `count` bytes, which it may all be written over.
size_t CopyUntil(uint8_t* to, const uint8_t* from, size_t count, uint8_t stop);

}  // namespace tv2bk

#endif  // TV2BK_STRUTIL_BYTE_COPY_H_
