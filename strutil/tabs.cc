#include "strutil/tabs.h"

#include <cstring>

namespace tv2bk {
namespace {

// Tab stops lie below this column; a tab that would reach it or beyond ends the expansion.
constexpr int kTabStopLimit = 256;

}  // namespace

ShortString ExpandTabs(const ShortString& s, uint8_t width) {
  ShortString result;
  if (width == 0 || s.length == 0) return result;

  // Everything before the first tab is copied as it stands; most lines have no tab at all.
  const auto* tab = static_cast<const uint8_t*>(std::memchr(s.chars, kTabChar, s.length));
  const int prefix = tab == nullptr ? s.length : static_cast<int>(tab - s.chars);
  std::memcpy(result.chars, s.chars, prefix);
  int col = prefix;

  // From each tab on: its blanks as one block, then the run of text up to the next tab.
  for (int i = prefix; i < s.length && col < kShortStringCapacity;) {
    // In int: with a width near 255 the next stop can reach 509.
    const int stop = (col / width + 1) * width;
    if (stop >= kTabStopLimit) break;
    std::memset(result.chars + col, kBlankChar, stop - col);
    col = stop;
    ++i;
    const auto* next =
        static_cast<const uint8_t*>(std::memchr(s.chars + i, kTabChar, s.length - i));
    const int run_end = next == nullptr ? s.length : static_cast<int>(next - s.chars);
    const int room = kShortStringCapacity - col;
    const int run = run_end - i < room ? run_end - i : room;
    std::memcpy(result.chars + col, s.chars + i, run);
    col += run;
    i = run_end;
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
