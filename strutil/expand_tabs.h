// SPDX-License-Identifier: MIT
// The one tab expansion, as a template over what it tells along the way: ExpandTabs passes a
// map that ignores everything, the line analysis one that notes where each column came from
// and what the expansion lost. At most 255 columns; internal to the library, not installed.
#ifndef TV2BK_STRUTIL_EXPAND_TABS_H_
#define TV2BK_STRUTIL_EXPAND_TABS_H_

#include <cstdint>
#include <cstring>

#include "strutil/byte_copy.h"
#include "strutil/byte_find.h"
#include "tv2bk/tabs.h"

namespace tv2bk {

// Tab stops lie below this column; a tab that would reach it or beyond ends the expansion.
inline constexpr int kTabStopLimit = kShortStringCapacity + 1;

// What an expansion map is told. Indexes count from 0, in the input and in the result.
//   Text(col, from, count): `count` input bytes from index `from` went to column `col` on.
//   Blanks(col, tab, count): the tab at input index `tab` became `count` blanks at `col`.
//   EndsLine(tab, lost): the tab at `tab` would stop at 256 or beyond; `lost` bytes follow it.
//   PushesPast(lost): the result is full, and the last `lost` input bytes did not fit.
struct IgnoreExpansion {
  void Text(int /*col*/, int /*from*/, int /*count*/) {}
  void Blanks(int /*col*/, int /*tab*/, int /*count*/) {}
  void EndsLine(int /*tab*/, int /*lost*/) {}
  void PushesPast(int /*lost*/) {}
};

// Writes the expansion of the `length` (at most 255) bytes at `s` to `result` (room for 255)
// with stops every `width` columns, and gives its length; see ExpandTabs. The run of text up to
// the next tab goes as one block, then the tab's blanks as another: a line seldom holds more
// than a few tabs.
//
// ExpandTabsOfMask takes the bits of the tabs among the bytes (as MaskOfByte sets them, used up)
// from a caller that has them already. Where `readable` bytes from `s` on may be read and
// `result` has `result_room` bytes, a run of text goes as one fixed run of moves of
// kSlackCopyBytes, with no branch on its length; the bytes past it are written over by what
// follows, or left past the expansion's end.
template <class Map>
int ExpandTabsOfMask(const uint8_t* s, int length, uint8_t width, uint8_t* result, Map& map,
                     ByteMask& tabs, int readable = 0, int result_room = kShortStringCapacity) {
  // The blanks of a tab, when there are at most eight, are stored as one block of eight: the
  // bytes past the stop are written over by what follows or left past the length.
  constexpr int kBlankBlock = 8;
  constexpr uint8_t kBlanks[kBlankBlock] = {kBlankChar, kBlankChar, kBlankChar, kBlankChar,
                                            kBlankChar, kBlankChar, kBlankChar, kBlankChar};
  if (width == 0 || length == 0) return 0;
  const int last_word = LastMaskWord(length);
  int word = 0;
  int col = 0;
  int i = 0;
  for (;;) {
    const int tab_at = TakeLowestBit(tabs, word, last_word);
    const bool tab = tab_at >= 0;
    const int run_end = tab ? tab_at : length;
    const int room = kShortStringCapacity - col;
    const int run = run_end - i < room ? run_end - i : room;
    if (run <= kSlackCopyBytes && i + kSlackCopyBytes <= readable &&
        col + kSlackCopyBytes <= result_room) {
      CopyWithSlack(result + col, s + i);
    } else {
      CopyShort(result + col, s + i, run);
    }
    map.Text(col, i, run);
    col += run;
    if (col == kShortStringCapacity && i + run < length) {
      map.PushesPast(length - i - run);
      break;
    }
    if (!tab) break;
    // In int: with a width near 255 the next stop can reach 509.
    const int stop = (col / width + 1) * width;
    if (stop >= kTabStopLimit) {
      map.EndsLine(run_end, length - run_end - 1);
      break;
    }
    if (stop - col <= kBlankBlock && col + kBlankBlock <= kShortStringCapacity) {
      std::memcpy(result + col, kBlanks, kBlankBlock);
    } else {
      std::memset(result + col, kBlankChar, stop - col);
    }
    map.Blanks(col, run_end, stop - col);
    col = stop;
    i = run_end + 1;
    if (i == length) break;
  }
  return col;
}

template <class Map>
int ExpandTabsMapped(const uint8_t* s, int length, uint8_t width, uint8_t* result, Map& map) {
  // The tabs as bits, found once: each run of text ends at the next one.
  static_assert(kByteMaskBits > kShortStringCapacity);
  ByteMask tabs;
  MaskOfByte(s, length, kTabChar, tabs);
  return ExpandTabsOfMask(s, length, width, result, map, tabs);
}

}  // namespace tv2bk

#endif  // TV2BK_STRUTIL_EXPAND_TABS_H_
