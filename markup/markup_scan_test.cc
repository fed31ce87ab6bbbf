// SPDX-License-Identifier: MIT
#include "markup/markup_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace tv2bk {
namespace {

unsigned Naive(const ShortString& s) {
  unsigned bits = 0;
  for (int i = 0; i < s.length; ++i) {
    switch (s.chars[i]) {
      case '@':
      case '^':
        bits |= kHasAtOrCaret;
        break;
      case '{':
      case '}':
        bits |= kHasBrace;
        break;
      case '~':
        bits |= kHasTilde;
        break;
      case '\t':
        bits |= kHasTab;
        break;
      default:
        break;
    }
  }
  return bits;
}

// A line of `length` filler bytes with `ch` at `at`; the bytes past the end hold every markup
// character, which must not count.
ShortString Line(int length, int at, uint8_t ch, uint8_t filler) {
  ShortString s;
  std::memset(s.chars, '~', sizeof s.chars);
  s.chars[sizeof s.chars - 1] = '@';
  std::memset(s.chars, filler, length);
  if (at < length) s.chars[at] = ch;
  s.length = static_cast<uint8_t>(length);
  return s;
}

// Every length, every position, the six characters and the bytes next to them (which share
// all but one bit, or fall just outside the range "{" to "~" that one test covers).
TEST(MarkupScanTest, FindsEachCharacterAtEveryPositionOfEveryLength) {
  const std::string probes =
      std::string("@^{}~\t") + "?AZ]_z|\x7F\x80\xBF\xC0\xFB\xFD\xFE\xFF\x08\x0A\x19\x89";
  for (int length = 0; length <= kShortStringCapacity; ++length) {
    for (int at = 0; at < length || at == 0; ++at) {
      for (char probe : probes) {
        for (uint8_t filler : {uint8_t{'a'}, uint8_t{0}, uint8_t{0xFF}}) {
          const ShortString s = Line(length, at, static_cast<uint8_t>(probe), filler);
          const unsigned want = Naive(s);
          ASSERT_EQ(MarkupIn(s), want) << "length " << length << " at " << at << " probe "
                                       << int(uint8_t(probe)) << " filler " << int(filler);
          ASSERT_EQ(MarkupInWords(s), want) << "length " << length << " at " << at << " probe "
                                            << int(uint8_t(probe)) << " filler " << int(filler);
        }
      }
    }
  }
}

TEST(MarkupScanTest, AgreesWithAPlainScanOnRandomLines) {
  std::mt19937 rng(99);
  const std::string alphabet = std::string("@^{}~\t|ab ") + "\x7F\x80\xF3";
  for (int trial = 0; trial < 20000; ++trial) {
    const int length = static_cast<int>(rng() % 256);
    const int kinds = 1 + static_cast<int>(rng() % alphabet.size());
    ShortString s;
    s.length = static_cast<uint8_t>(length);
    for (int i = 0; i < length; ++i) {
      // Mostly letters, so that many lines hold only some of the characters, or none.
      s.chars[i] = rng() % 16 == 0 ? alphabet[rng() % kinds] : 'x';
    }
    const unsigned want = Naive(s);
    ASSERT_EQ(MarkupIn(s), want) << std::string(s.View());
    ASSERT_EQ(MarkupInWords(s), want) << std::string(s.View());
  }
}

}  // namespace
}  // namespace tv2bk
