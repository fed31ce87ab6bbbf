#include "tv2bk/pos_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/test_strings.h"

namespace tv2bk {
namespace {

const std::string kAs255(255, 'a');
const std::string kBytes("x\0\xF3y\0\xF3", 6);  // Zero and high bytes are ordinary characters.

TEST(PosSearchTest, PosFrom) {
  struct Row {
    std::string pattern, s;
    int start, expected;
  };
  const std::vector<Row> rows = {
      // An empty text gives 0 for every pattern and start.
      {"", "", 0, 0},
      {"a", "", 0, 0},
      {"ab", "", 255, 0},
      // A start at or past the end gives 0, also for the empty pattern.
      {"", "abc", 3, 0},
      {"", "abc", 4, 0},
      {"", "abc", 255, 0},
      {"c", "abc", 3, 0},
      {"a", kAs255, 255, 0},
      // The empty pattern is found right after the start.
      {"", "abc", 0, 1},
      {"", "abc", 2, 3},
      {"", kAs255, 254, 255},
      // One character: the scan begins after the start and reaches the last position.
      {"~", "ab~def~h", 0, 3},
      {"~", "ab~def~h", 2, 3},
      {"~", "ab~def~h", 3, 7},
      {"~", "ab~def~h", 7, 0},
      {"h", "ab~def~h", 7, 8},
      {"a", kAs255, 254, 255},
      {"A", "abc", 0, 0},
      // Longer patterns must fit wholly after the start.
      {"xyz", "abcxy", 0, 0},
      {"xyz", "abcxyz", 0, 4},
      {"xyz", "abcxyz", 3, 4},
      {"xyz", "abcxyz", 4, 0},
      {"abcd", "abc", 0, 0},
      {"xyzw", "abcxyz", 2, 0},
      {"abab", "ababab", 1, 3},
      {"aab", "aaaab", 0, 3},
      // Overlapping occurrences are reached one by one.
      {"aa", "aaaa", 0, 1},
      {"aa", "aaaa", 1, 2},
      {"aa", "aaaa", 2, 3},
      {"aa", "aaaa", 3, 0},
      {std::string("\0\xF3", 2), kBytes, 0, 2},
      {std::string("\0\xF3", 2), kBytes, 2, 5},
      {std::string(1, '\0'), kBytes, 5, 0},
      {std::string(255, 'a'), kAs255, 0, 1},
      {"ab", kAs255, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pattern=" + row.pattern + " s=" + row.s + " start=" + std::to_string(row.start));
    EXPECT_EQ(PosFrom(S(row.pattern), S(row.s), static_cast<uint8_t>(row.start)), row.expected);
  }
}

TEST(PosSearchTest, PosBackFrom) {
  struct Row {
    std::string pattern, s;
    int from, expected;
  };
  const std::vector<Row> rows = {
      // The occurrence must end at or before From.
      {"bc", "abcabc", 6, 5},
      {"bc", "abcabc", 5, 2},
      {"bc", "abcabc", 3, 2},
      {"bc", "abcabc", 2, 0},
      {"bc", "abcabc", 1, 0},
      {"abc", "abcabc", 3, 1},
      {"abcabc", "abcabc", 6, 1},
      {"abcabcd", "abcabc", 6, 0},
      {"xbc", "abcabc", 6, 0},
      {"aa", "aaaa", 4, 3},
      // From of 0 or past the end, or an empty text, gives 0.
      {"bc", "abcabc", 0, 0},
      {"bc", "abcabc", 7, 0},
      {"", "abcabc", 7, 0},
      {"", "abcabc", 0, 0},
      {"", "", 0, 0},
      {"a", "", 1, 0},
      {"a", "abc", 255, 0},
      // The empty pattern gives From.
      {"", "abcabc", 4, 4},
      {"", kAs255, 255, 255},
      // One character: the backward scan includes From and position 1.
      {"a", "abcabc", 1, 1},
      {"a", "abcabc", 3, 1},
      {"a", "abcabc", 4, 4},
      {"c", "abcabc", 5, 3},
      {"c", "abcabc", 2, 0},
      {"a", kAs255, 255, 255},
      {std::string(1, '\0'), kBytes, 6, 5},
      {std::string("\xF3y", 2), kBytes, 6, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pattern=" + row.pattern + " s=" + row.s + " from=" + std::to_string(row.from));
    EXPECT_EQ(PosBackFrom(S(row.pattern), S(row.s), static_cast<uint8_t>(row.from)), row.expected);
  }
}

TEST(PosSearchTest, PosFirstPosLastAndCount) {
  struct Row {
    std::string pattern, s;
    int first, last, count;
  };
  const std::vector<Row> rows = {
      // Empty pattern: unlike FindSub, found at 1; last at the length; counted everywhere.
      {"", "abc", 1, 3, 3},
      {"", "abcde", 1, 5, 5},
      {"", kAs255, 1, 255, 255},
      // Empty text.
      {"", "", 0, 0, 0},
      {"a", "", 0, 0, 0},
      // Overlapping occurrences.
      {"aa", "aaaa", 1, 3, 3},
      {"a", kAs255, 1, 255, 255},
      {"aba", "ababa", 1, 3, 2},
      {"bc", "abcabc", 2, 5, 2},
      {"xyz", "abcxy", 0, 0, 0},
      {std::string(1, '\xF3'), kBytes, 3, 6, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pattern=" + row.pattern + " s=" + row.s);
    const ShortString pattern = S(row.pattern), s = S(row.s);
    EXPECT_EQ(PosFirst(pattern, s), row.first);
    EXPECT_EQ(PosLast(pattern, s), row.last);
    EXPECT_EQ(CountOccurrences(pattern, s), row.count);
  }
}

// Every start and every From on random texts over a small alphabet, against the definition of
// an occurrence: this reaches the boundaries of the scans that the tables above pick by hand.
TEST(PosSearchTest, SearchesAgreeWithTheDefinitionOfAnOccurrence) {
  const std::string alphabet("ab\0\xFF", 4);
  std::mt19937 rng(20240);
  auto occurs_at = [](const std::string& pattern, const std::string& s, int p) {
    return p >= 1 && p + static_cast<int>(pattern.size()) - 1 <= static_cast<int>(s.size()) &&
           s.compare(p - 1, pattern.size(), pattern) == 0;
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int length = trial < 100 ? static_cast<int>(rng() % 12) : static_cast<int>(rng() % 256);
    std::string s, pattern;
    for (int i = 0; i < length; ++i) s += alphabet[rng() % 2 == 0 ? 0 : rng() % 4];
    const int m = static_cast<int>(rng() % 4);
    for (int i = 0; i < m; ++i) pattern += alphabet[rng() % 2 == 0 ? 0 : rng() % 4];
    SCOPED_TRACE("trial=" + std::to_string(trial));
    const ShortString ps = S(pattern), ss = S(s);
    for (int start = 0; start <= 255; ++start) {
      int expected = 0;
      for (int p = start + 1; p <= length && expected == 0; ++p) {
        if (occurs_at(pattern, s, p)) expected = p;
      }
      ASSERT_EQ(PosFrom(ps, ss, static_cast<uint8_t>(start)), expected) << "start=" << start;
    }
    for (int from = 0; from <= 255; ++from) {
      int expected = 0;
      if (from <= length) {
        for (int p = from - m + 1; p >= 1 && expected == 0; --p) {
          if (occurs_at(pattern, s, p)) expected = p;
        }
        if (m == 0) expected = from;
      }
      ASSERT_EQ(PosBackFrom(ps, ss, static_cast<uint8_t>(from)), expected) << "from=" << from;
    }
  }
}

TEST(PosSearchTest, RemoveChar) {
  struct Row {
    char ch;
    std::string s, expected;
  };
  const std::vector<Row> rows = {
      {'b', "abcab", "aca"},
      {'b', "bbb", ""},
      {'b', "", ""},
      {'z', "abc", "abc"},
      {'\0', kBytes, "x\xF3y\xF3"},
      {'\xF3', kBytes, std::string("x\0y\0", 4)},
      {'a', kAs255, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("ch=" + std::string(1, row.ch) + " s=" + row.s);
    EXPECT_EQ(Str(RemoveChar(static_cast<uint8_t>(row.ch), S(row.s))), row.expected);
  }
}

TEST(PosSearchTest, ReplaceChar) {
  struct Row {
    char old_ch, new_ch;
    std::string s, expected;
  };
  const std::vector<Row> rows = {
      {'b', 'Q', "abcab", "aQcaQ"},
      {'b', 'Q', "", ""},
      {'b', 'b', "abcab", "abcab"},
      {'z', 'Q', "abc", "abc"},
      {'\0', '\xF7', kBytes, "x\xF7\xF3y\xF7\xF3"},
      {'\xF3', '\0', kBytes, std::string("x\0\0y\0\0", 6)},
      {'a', 'b', kAs255, std::string(255, 'b')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("old=" + std::string(1, row.old_ch) + " new=" + std::string(1, row.new_ch) +
                 " s=" + row.s);
    EXPECT_EQ(Str(ReplaceChar(static_cast<uint8_t>(row.old_ch), static_cast<uint8_t>(row.new_ch),
                              S(row.s))),
              row.expected);
  }
}

}  // namespace
}  // namespace tv2bk
