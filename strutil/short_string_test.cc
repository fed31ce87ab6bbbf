#include "tv2bk/short_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/test_strings.h"

namespace tv2bk {
namespace {

// 1..9 cycling, so that a wrong offset shows in the result.
std::string Digits(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += static_cast<char>('1' + i % 9);
  return text;
}

const std::string kZeroAndHigh("a\0\xF3\xFF", 4);

TEST(ShortStringTest, FromKeepsEveryByteAndCutsAt255) {
  EXPECT_EQ(Str(S("")), "");
  // A view with no storage at all (a null data pointer), as an absent argument is.
  EXPECT_EQ(ShortString::From(std::string_view()).length, 0);
  EXPECT_EQ(Str(S(kZeroAndHigh)), kZeroAndHigh);
  EXPECT_EQ(S(Digits(255)).length, 255);
  EXPECT_EQ(Str(S(Digits(300))), Digits(255));
}

TEST(ShortStringTest, AssignBounded) {
  struct Row {
    std::string source;
    int capacity;
    std::string expected;
  };
  const std::vector<Row> rows = {
      // Capacity cuts the copy.
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      // A capacity at or above the length copies everything.
      {"abcdef", 6, "abcdef"},
      {"abcdef", 255, "abcdef"},
      {"", 255, ""},
      {Digits(255), 255, Digits(255)},
      {Digits(255), 254, Digits(254)},
      {kZeroAndHigh, 255, kZeroAndHigh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("source=" + row.source + " capacity=" + std::to_string(row.capacity));
    ShortString dest = S("previous content that is longer");
    AssignBounded(dest, S(row.source), static_cast<uint8_t>(row.capacity));
    EXPECT_EQ(Str(dest), row.expected);
  }
}

TEST(ShortStringTest, AssignBoundedToItself) {
  ShortString s = S("abcdef");
  AssignBounded(s, s, 4);
  EXPECT_EQ(Str(s), "abcd");
  AssignBounded(s, s, 255);
  EXPECT_EQ(Str(s), "abcd");
}

TEST(ShortStringTest, JoinBounded) {
  struct Row {
    std::string left, right, expected;
  };
  const std::vector<Row> rows = {
      {"ab", "cd", "abcd"},
      {"", "cd", "cd"},
      {"ab", "", "ab"},
      {"", "", ""},
      {kZeroAndHigh, kZeroAndHigh, kZeroAndHigh + kZeroAndHigh},
      // Right is cut to what still fits; Left never is.
      {Rep(200, 'L'), Digits(100), Rep(200, 'L') + Digits(55)},
      {Rep(254, 'L'), "xyz", Rep(254, 'L') + "x"},
      {Rep(255, 'L'), "xyz", Rep(255, 'L')},
      {Rep(100, 'L'), Digits(155), Rep(100, 'L') + Digits(155)},
      {"", Digits(255), Digits(255)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("left=" + row.left + " right=" + row.right);
    EXPECT_EQ(Str(JoinBounded(S(row.left), S(row.right))), row.expected);
  }
}

TEST(ShortStringTest, CopySub) {
  struct Row {
    std::string s;
    int index, count;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"abcdef", 2, 3, "bcd"},
      {"abcdef", 1, 6, "abcdef"},
      // An index below 1 starts at 1 without reducing the count.
      {"abcdef", 0, 3, "abc"},
      {"abcdef", -5, 3, "abc"},
      {"abcdef", INT16_MIN, 2, "ab"},
      // The count stops at the end of S.
      {"abc", 3, 5, "c"},
      {"abc", 1, INT16_MAX, "abc"},
      {Digits(255), 255, INT16_MAX, Digits(255).substr(254)},
      {Digits(255), 1, INT16_MAX, Digits(255)},
      // An index past the end, or a count of 0 or less, gives the empty string.
      {"abc", 4, 5, ""},
      {"abc", INT16_MAX, INT16_MAX, ""},
      {"abc", 1, 0, ""},
      {"abc", 1, -1, ""},
      {"abc", 0, INT16_MIN, ""},
      {"", 1, 1, ""},
      // Zero and high bytes are ordinary characters.
      {kZeroAndHigh, 2, 2, std::string("\0\xF3", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " index=" + std::to_string(row.index) +
                 " count=" + std::to_string(row.count));
    EXPECT_EQ(
        Str(CopySub(S(row.s), static_cast<int16_t>(row.index), static_cast<int16_t>(row.count))),
        row.expected);
  }
}

TEST(ShortStringTest, DeleteAt) {
  struct Row {
    std::string s;
    int index, count;
    std::string expected;
  };
  const std::vector<Row> rows = {
      // Inside the string: the rest moves left.
      {"abcdef", 2, 3, "aef"},
      {"abcdef", 1, 1, "bcdef"},
      {kZeroAndHigh, 2, 1, std::string("a\xF3\xFF", 3)},
      // An index below 1 uses up 1 - index of the count.
      {"abcdef", 0, 3, "cdef"},
      {"abcdef", -1, 3, "bcdef"},
      {"abcdef", -2, 3, "abcdef"},
      {"abcdef", INT16_MIN, INT16_MAX, "abcdef"},
      // Reaching or passing the end keeps the first index - 1 characters.
      {"abcdef", 5, 10, "abcd"},
      {"abcdef", 5, 2, "abcd"},
      {"abcdef", 6, 1, "abcde"},
      {"abcdef", 1, INT16_MAX, ""},
      {"abcdef", 0, 7, ""},
      {Digits(255), 255, INT16_MAX, Digits(254)},
      // A count of 0 or less, or an index past the end, changes nothing.
      {"abcdef", 7, 1, "abcdef"},
      {"abcdef", INT16_MAX, INT16_MAX, "abcdef"},
      {"abcdef", 2, 0, "abcdef"},
      {"abcdef", 2, INT16_MIN, "abcdef"},
      {"", 1, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " index=" + std::to_string(row.index) +
                 " count=" + std::to_string(row.count));
    ShortString s = S(row.s);
    DeleteAt(s, static_cast<int16_t>(row.index), static_cast<int16_t>(row.count));
    EXPECT_EQ(Str(s), row.expected);
  }
}

TEST(ShortStringTest, InsertAt) {
  struct Row {
    std::string source, s;
    int capacity, index;
    std::string expected;
  };
  const std::vector<Row> rows = {
      // The position is clamped to 1..length + 1.
      {"XY", "abc", 255, 2, "aXYbc"},
      {"XY", "abc", 255, 1, "XYabc"},
      {"XY", "abc", 255, 0, "XYabc"},
      {"XY", "abc", 255, INT16_MIN, "XYabc"},
      {"XY", "abc", 255, 4, "abcXY"},
      {"XY", "abc", 255, 10, "abcXY"},
      {"XY", "abc", 255, INT16_MAX, "abcXY"},
      {"XY", "", 255, 7, "XY"},
      {kZeroAndHigh, "ab", 255, 2, "a" + kZeroAndHigh + "b"},
      // An empty source changes nothing.
      {"", "abc", 255, 2, "abc"},
      // Into an empty string: the source cut to the capacity.
      {"XYZ", "", 2, 1, "XY"},
      // The old tail is lost first, then the end of the source.
      {"XYZ", Digits(254), 255, 1, std::string("XYZ") + Digits(252)},
      {"XYZ", Digits(254), 255, 254, Digits(253) + "XY"},
      {"XYZ", Digits(254), 255, 255, Digits(254) + "X"},
      {"XYZ", Digits(252), 255, 253, Digits(252) + "XYZ"},
      {"XYZ", Digits(252), 255, 252, Digits(251) + "XYZ" + Digits(252).substr(251)},
      {"XYZ", "abcde", 6, 2, "aXYZbc"},
      {"XYZ", "abcde", 6, 5, "abcdXY"},
      {Digits(255), "ab", 255, 2, std::string("a") + Digits(254)},
      // A position past the capacity changes nothing: appending to a full string.
      {"XYZ", Digits(255), 255, 256, Digits(255)},
      {"XYZ", Digits(255), 255, INT16_MAX, Digits(255)},
      {"XYZ", "abc", 3, 4, "abc"},
      {"XYZ", "", 0, 1, ""},
      // At the capacity itself the source still replaces the last character.
      {"XYZ", "abc", 3, 3, "abX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("source=" + row.source + " s=" + row.s + " capacity=" +
                 std::to_string(row.capacity) + " index=" + std::to_string(row.index));
    ShortString s = S(row.s);
    InsertAt(S(row.source), s, static_cast<uint8_t>(row.capacity), static_cast<int16_t>(row.index));
    EXPECT_EQ(Str(s), row.expected);
  }
}

TEST(ShortStringTest, InsertAtItself) {
  struct Row {
    std::string s;
    int capacity, index;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"abc", 255, 1, "abcabc"},
      {"abc", 255, 2, "aabcbc"},
      {"abc", 255, 3, "ababcc"},
      {"abc", 255, 4, "abcabc"},
      {"abc", 5, 2, "aabcb"},
      {"abc", 4, 3, "abab"},
      {Digits(200), 255, 100, Digits(99) + Digits(156)},
      {Digits(200), 255, 1, Digits(200) + Digits(55)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " capacity=" + std::to_string(row.capacity) +
                 " index=" + std::to_string(row.index));
    ShortString s = S(row.s);
    InsertAt(s, s, static_cast<uint8_t>(row.capacity), static_cast<int16_t>(row.index));
    EXPECT_EQ(Str(s), row.expected);
  }
}

TEST(ShortStringTest, FindSub) {
  struct Row {
    std::string pattern, s;
    int expected;
  };
  const std::vector<Row> rows = {
      {"bc", "abcabc", 2},
      {"abc", "abcabc", 1},
      {"c", "abcabc", 3},
      {"abcabc", "abcabc", 1},
      {"xyz", "abcxyz", 4},
      // A match must lie wholly inside S.
      {"xyz", "abcxy", 0},
      {"abcabcd", "abcabc", 0},
      {"q", "abc", 0},
      // Case matters; zero and high bytes compare like any other.
      {"B", "abc", 0},
      {std::string("\0\xF3", 2), kZeroAndHigh, 2},
      {std::string("\0\0", 2), kZeroAndHigh, 0},
      // An empty pattern is never found.
      {"", "abc", 0},
      {"", "", 0},
      {"a", "", 0},
      {"9", Digits(255), 9},
      {"456", Digits(255), 4},
      {Digits(255), Digits(255), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pattern=" + row.pattern + " s=" + row.s);
    EXPECT_EQ(FindSub(S(row.pattern), S(row.s)), row.expected);
  }
}

}  // namespace
}  // namespace tv2bk
