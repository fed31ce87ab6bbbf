#include "tv2bk/tabs.h"

#include <cstring>

#include "strutil/expand_tabs.h"

namespace tv2bk {

ShortString ExpandTabs(const ShortString& s, uint8_t width) {
  ShortString result;
  IgnoreExpansion map;
  result.length =
      static_cast<uint8_t>(ExpandTabsMapped(s.chars, s.length, width, result.chars, map));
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
