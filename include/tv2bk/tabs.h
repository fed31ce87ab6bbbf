// SPDX-License-Identifier: MIT
// Converts between tabs and blanks in one line held as a ShortString. Results never exceed
// 255 characters: ExpandTabs drops, without notice, what would not fit or would need a tab stop
// at column 256 or beyond; a width of 0 gives the empty string.
#ifndef TV2BK_TABS_H_
#define TV2BK_TABS_H_

#include <cstdint>

#include "tv2bk/short_string.h"

namespace tv2bk {

inline constexpr uint8_t kTabChar = 9;
inline constexpr uint8_t kBlankChar = 32;
inline constexpr uint8_t kDoubleQuoteChar = 34;
inline constexpr uint8_t kSingleQuoteChar = 39;
inline constexpr uint8_t kBackslashChar = 92;

// `s` with every tab replaced by the blanks up to the next multiple of `width`, counting
// columns in the result from 0. A tab whose stop would be 256 or more ends the line there, and
// the result ends once it holds 255 characters.
ShortString ExpandTabs(const ShortString& s, uint8_t width);

// `s` with each run of blanks that reaches a tab stop (a column that is a multiple of `width`
// in `s`) replaced by one tab. Text in single or double quotes is copied unchanged; a double
// quote right after a backslash does not close double-quoted text.
ShortString CompressTabs(const ShortString& s, uint8_t width);

}  // namespace tv2bk

#endif  // TV2BK_TABS_H_
