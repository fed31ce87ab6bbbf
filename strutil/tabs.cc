#include "tv2bk/tabs.h"

#include <cstring>

#include "strutil/byte_copy.h"

namespace tv2bk {
namespace {

// Tab stops lie below this column; a tab that would reach it or beyond ends the expansion.
constexpr int kTabStopLimit = 256;

// The blanks of a tab, when there are at most eight, are stored as one block of eight: the
// bytes past the stop are written over by what follows or left past the length.
constexpr int kBlankBlock = 8;
constexpr uint8_t kBlanks[kBlankBlock] = {kBlankChar, kBlankChar, kBlankChar, kBlankChar,
                                          kBlankChar, kBlankChar, kBlankChar, kBlankChar};

}  // namespace

ShortString ExpandTabs(const ShortString& s, uint8_t width) {
  ShortString result;
  if (width == 0 || s.length == 0) return result;

  // The run of text up to the next tab as one block, then the tab's blanks as another; a line
  // seldom holds more than a few tabs.
  const int length = s.length;
  int col = 0;
  int i = 0;
  for (;;) {
    const auto* tab = static_cast<const uint8_t*>(std::memchr(s.chars + i, kTabChar, length - i));
    const int run_end = tab == nullptr ? length : static_cast<int>(tab - s.chars);
    const int room = kShortStringCapacity - col;
    const int run = run_end - i < room ? run_end - i : room;
    CopyShort(result.chars + col, s.chars + i, run);
    col += run;
    if (tab == nullptr || col == kShortStringCapacity) break;
    // In int: with a width near 255 the next stop can reach 509.
    const int stop = (col / width + 1) * width;
    if (stop >= kTabStopLimit) break;
    if (stop - col <= kBlankBlock && col + kBlankBlock <= kShortStringCapacity) {
      std::memcpy(result.chars + col, kBlanks, kBlankBlock);
    } else {
      std::memset(result.chars + col, kBlankChar, stop - col);
    }
    col = stop;
    i = run_end + 1;
    if (i == length) break;
  }
  result.length = static_cast<uint8_t>(col);
  return result;
}

ShortString CompressTabs(const ShortString& s, uint8_t width) {
  ShortString result;
  if (width == 0 || s.length == 0) return result;

  const int length = s.length;
  // s[p] is the character at 1-based position p.
  auto at = [&s](int p) { return s.chars[p - 1]; };
  int n = 0;    // Length of the result so far.
  int run = 0;  // Blanks at the end of the result since the last other character or tab.
  int p = 1;
  while (p <= length) {
    // Position p stands in column p - 1; a run of blanks that reaches a stop becomes a tab.
    if (run > 0 && p % width == 1) {
      n -= run;
      result.chars[n++] = kTabChar;
      run = 0;
    }
    const uint8_t ch = at(p);
    if (ch == kBlankChar) {
      result.chars[n++] = ch;
      ++run;
      ++p;
    } else if (ch == kSingleQuoteChar || ch == kDoubleQuoteChar) {
      // Quoted text is copied up to and including its closing quote, or to the end of s.
      run = 0;
      result.chars[n++] = ch;
      int i = p + 1;
      for (; i <= length; ++i) {
        const uint8_t c = at(i);
        result.chars[n++] = c;
        if (c != ch) continue;
        if (ch == kSingleQuoteChar || at(i - 1) != kBackslashChar) break;
      }
      p = i + 1;
    } else {
      result.chars[n++] = ch;
      run = 0;
      ++p;
    }
  }
  result.length = static_cast<uint8_t>(n);
  return result;
}

}  // namespace tv2bk
