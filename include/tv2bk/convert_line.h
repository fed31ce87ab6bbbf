// SPDX-License-Identifier: MIT
// The markup rules and the per-line pipeline: one line of the Tavimo help markup becomes the
// matching line of the BRISKEL markup, in place. No line makes it fail; at 255 characters what
// does not fit is cut off the end, as the bounded-string operations cut it.
#ifndef TV2BK_CONVERT_LINE_H_
#define TV2BK_CONVERT_LINE_H_

#include <cstdint>

#include "tv2bk/short_string.h"

namespace tv2bk {

// Bytes of code page 437 that stand in the output for the input's markup characters.
inline constexpr uint8_t kLiteralOpenBrace = 0xF3;   // every "{" of the input
inline constexpr uint8_t kLiteralCloseBrace = 0xF2;  // every "}" of the input
inline constexpr uint8_t kLiteralColon = 0xF7;       // ":" of a heading or a reference name

// Replaces every occurrence of the non-empty `pattern` in `s`, left to right; the next search
// starts one character after the start of the inserted replacement. A replacement reaching past
// 255 characters is cut there. True if anything was replaced.
bool ReplaceAll(const ShortString& pattern, const ShortString& replacement, ShortString& s);

// Rewrites one line: "@" and "^" to blanks, braces to their literal bytes, then a heading
// ("%..."), a topic header (":...") or the cross-references ("~text~") of the line.
void ConvertLine(ShortString& s);

// Help sources set their tabs every kTabWidth columns.
inline constexpr uint8_t kTabWidth = 8;

// One line as read from a help source becomes its output line: its tabs expanded to stops every
// kTabWidth columns (ExpandTabs), then ConvertLine.
void ConvertSourceLine(ShortString& line);

}  // namespace tv2bk

#endif  // TV2BK_CONVERT_LINE_H_
