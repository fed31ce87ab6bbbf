// SPDX-License-Identifier: MIT
// The markup rules and the per-line pipeline: one line of the Tavimo help markup becomes the
// matching line of the BRISKEL markup, in place. No line makes it fail; at 255 characters what
// does not fit is cut off the end, as the bounded-string operations cut it. The same rules
// without that limit write into a caller's buffer (the Unbounded functions, tv2bk/line_facts.h).
#ifndef TV2BK_CONVERT_LINE_H_
#define TV2BK_CONVERT_LINE_H_

#include <cstdint>

#include "tv2bk/rule_bytes.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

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

// Room for a line converted without the 255-character limit. The longest is one reference of
// 253 characters that all triple ("~((...(~"): 255 + 1 + 3 * 253 bytes.
inline constexpr int kUnboundedLineRoom = 4 * kShortStringCapacity + 16;

// ConvertLine without its limit: the `length` (at most 255) bytes at `line` converted into
// `out`, which has room for kUnboundedLineRoom bytes and does not overlap `line`; gives the
// converted length. As the rules only ever lengthen a line, a result of at most 255 characters
// is exactly ConvertLine's; a longer one is what ConvertLine cuts.
int ConvertLineUnbounded(const uint8_t* line, int length, uint8_t* out);

// ConvertSourceLine the same way: the tabs expanded as there (within 255 columns, ExpandTabs),
// then the rules without the limit into `out`. Gives the converted length.
int ConvertSourceLineUnbounded(const ShortString& piece, uint8_t* out);

}  // namespace tv2bk

#endif  // TV2BK_CONVERT_LINE_H_
