// SPDX-License-Identifier: MIT
// Searches a ShortString for a pattern (after a position, from the front, from the back, back
// from a position), counts occurrences, and removes or replaces one character. Positions are
// 1-based and 0 means "not found"; arguments that leave nothing to search give 0, never an error.
#ifndef TV2BK_POS_SEARCH_H_
#define TV2BK_POS_SEARCH_H_

#include <cstdint>

#include "tv2bk/short_string.h"

namespace tv2bk {

// The first position after `start` at which `pattern` occurs in `s`, or 0. An empty pattern
// occurs at start + 1; a start at or past the end of `s` gives 0, the empty pattern included.
uint8_t PosFrom(const ShortString& pattern, const ShortString& s, uint8_t start);

// PosFrom(pattern, s, 0): unlike FindSub, an empty pattern in a non-empty text gives 1.
uint8_t PosFirst(const ShortString& pattern, const ShortString& s);

// Where the last occurrence that ends at or before position `from` begins, or 0. An empty
// pattern gives `from`; a `from` of 0 or past the end of `s` gives 0.
uint8_t PosBackFrom(const ShortString& pattern, const ShortString& s, uint8_t from);

// PosBackFrom(pattern, s, length of s): where the rightmost occurrence begins, or 0.
uint8_t PosLast(const ShortString& pattern, const ShortString& s);

// The number of positions at which `pattern` occurs, overlapping occurrences included; an
// empty pattern occurs at every position.
uint8_t CountOccurrences(const ShortString& pattern, const ShortString& s);

// `s` without any character equal to `ch`.
ShortString RemoveChar(uint8_t ch, const ShortString& s);

// `s` with every character equal to `old_ch` replaced by `new_ch`.
ShortString ReplaceChar(uint8_t old_ch, uint8_t new_ch, const ShortString& s);

}  // namespace tv2bk

#endif  // TV2BK_POS_SEARCH_H_
