// Which of the characters the markup rules look for anywhere in a line ("@", "^", "{", "}",
// "~"), and whether it holds a tab, found in one pass so that steps without work are skipped.
// Reads only the line's own characters; any length from 0 to 255 is fine.
#ifndef TV2BK_MARKUP_MARKUP_SCAN_H_
#define TV2BK_MARKUP_MARKUP_SCAN_H_

#include <cstdint>

#include "tv2bk/rule_bytes.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

// What MarkupIn finds. "@" and "^" both become blanks, and "{" and "}" both become literal
// bytes, so each pair is one bit.
inline constexpr unsigned kHasAtOrCaret = 1;
inline constexpr unsigned kHasBrace = 2;
inline constexpr unsigned kHasTilde = 4;
inline constexpr unsigned kHasTab = 8;

// The kHas... bits of the characters among the `length` bytes at `bytes`: 16 bytes at a time on
// processors with SSE2 (every x86-64), else as MarkupInWords.
unsigned MarkupIn(const uint8_t* bytes, int length);

// The same answer eight bytes at a time in plain integers, for processors without SSE2.
unsigned MarkupInWords(const uint8_t* bytes, int length);

// The same for the characters `s` holds.
inline unsigned MarkupIn(const ShortString& s) {
  return MarkupIn(s.chars, s.length);
}
inline unsigned MarkupInWords(const ShortString& s) {
  return MarkupInWords(s.chars, s.length);
}

}  // namespace tv2bk

#endif  // TV2BK_MARKUP_MARKUP_SCAN_H_
