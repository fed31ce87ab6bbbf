#include "tv2bk/tabs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/test_strings.h"

namespace tv2bk {
namespace {

std::string Blanks(int n) {
  return Rep(n, ' ');
}

struct Row {
  std::string s;
  int width;
  std::string expected;
};

TEST(TabsTest, ExpandTabs) {
  const std::vector<Row> rows = {
      // A tab fills up to the next multiple of the width.
      {"a\tb", 8, "a" + Blanks(7) + "b"},
      {"\t", 8, Blanks(8)},
      {"a\t", 8, "a" + Blanks(7)},
      {"abcdefg\tx", 8, "abcdefg x"},
      {"abcdefgh\tx", 8, "abcdefgh" + Blanks(8) + "x"},
      {" \tx", 8, Blanks(8) + "x"},
      {"\t\tx", 8, Blanks(16) + "x"},
      // Control, zero and high bytes count as one column each.
      {std::string("\0\r\xF3\t|", 5), 8, std::string("\0\r\xF3", 3) + Blanks(5) + "|"},
      // Near the end of the line: the last stop below 256 is 248.
      {Rep(247, 'a') + "\t" + Rep(7, 'b'), 8, Rep(247, 'a') + " " + Rep(7, 'b')},
      {Rep(247, 'a') + "\t" + Rep(8, 'b'), 8, Rep(247, 'a') + " " + Rep(7, 'b')},
      {Rep(240, 'a') + "\t" + Rep(8, 'b'), 8, Rep(240, 'a') + Blanks(8) + Rep(7, 'b')},
      {Rep(248, 'a') + "\tb", 8, Rep(248, 'a')},
      {Rep(250, 'a') + "\tbcd", 8, Rep(250, 'a')},
      {Rep(254, 'a') + "\t", 8, Rep(254, 'a')},
      {Rep(250, 'a') + "\t\t", 8, Rep(250, 'a')},
      // The result stops at 255 characters even when blanks of tabs made it grow.
      {"\t" + Rep(250, 'a'), 8, Blanks(8) + Rep(247, 'a')},
      {Rep(255, 'a'), 8, Rep(255, 'a')},
      {Rep(254, 'a') + "b", 8, Rep(254, 'a') + "b"},
      // Width 0 or an empty text gives the empty string.
      {"a\tb", 0, ""},
      {"abc", 0, ""},
      {"", 8, ""},
      {"", 1, ""},
      // Other widths.
      {"a\tb", 1, "a b"},
      {"\t\t", 1, Blanks(2)},
      {Rep(254, 'a') + "\t", 1, Rep(254, 'a') + " "},
      {Rep(254, 'a') + "\tb", 1, Rep(254, 'a') + " "},
      {"a\tb", 3, "a  b"},
      {"abc\tb", 3, "abc   b"},
      {"\t\t\tx", 85, Blanks(255)},
      {"a\t\t\t", 85, "a" + Blanks(254)},
      {"\tx", 255, Blanks(255)},
      {"a\tx", 255, "a" + Blanks(254)},
      {"x\t\ty", 255, "x" + Blanks(254)},
      // Stops far past 255 are reached only with wide tabs.
      {Rep(200, 'a') + "\tb", 200, Rep(200, 'a')},
      {Rep(254, 'a') + "\t", 254, Rep(254, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " width=" + std::to_string(row.width));
    EXPECT_EQ(Str(ExpandTabs(S(row.s), static_cast<uint8_t>(row.width))), row.expected);
  }
}

TEST(TabsTest, CompressTabs) {
  const std::vector<Row> rows = {
      // A run of blanks that reaches a stop becomes one tab.
      {"ab" + Blanks(6) + "x", 8, "ab\tx"},
      {"a" + Blanks(7) + "b", 8, "a\tb"},
      {Rep(7, 'a') + " b", 8, Rep(7, 'a') + "\tb"},
      {Rep(8, 'x') + Blanks(8) + "y", 8, Rep(8, 'x') + "\ty"},
      {Blanks(17) + "x", 8, "\t\t x"},
      {Blanks(16) + "x", 8, "\t\tx"},
      // A run that ends short of a stop, or at the end of the text, stays.
      {"a" + Blanks(6) + "b", 8, "a" + Blanks(6) + "b"},
      {"ab" + Blanks(6), 8, "ab" + Blanks(6)},
      {Blanks(7) + "x", 8, Blanks(7) + "x"},
      {Blanks(8), 8, Blanks(8)},
      // A tab already present counts as one column.
      {"ab\t" + Blanks(5) + "x", 8, "ab\t\tx"},
      {"ab\t" + Blanks(4) + "x", 8, "ab\t" + Blanks(4) + "x"},
      // Width 0 or an empty text gives the empty string.
      {"a" + Blanks(7) + "b", 0, ""},
      {"", 8, ""},
      // Width 1 has no stops after the first position, width 255 none within a line.
      {"a b", 1, "a b"},
      {Blanks(5) + "x" + Blanks(3) + "y", 1, Blanks(5) + "x" + Blanks(3) + "y"},
      {"abc" + Blanks(5) + "d", 255, "abc" + Blanks(5) + "d"},
      {Blanks(254) + "x", 255, Blanks(254) + "x"},
      // Width 2 and 3: a single blank before a stop becomes a tab too.
      {"a b", 2, "a\tb"},
      {"ab  d", 2, "ab\td"},
      {"ab  ", 2, "ab  "},
      {"a   b", 2, "a\t\tb"},
      {"a  b", 3, "a\tb"},
      {"a     b", 3, "a\t\tb"},
      {"a    b", 3, "a\t  b"},
      // Width 85: stops before positions 86 and 171.
      {"a" + Blanks(84) + "b", 85, "a\tb"},
      {"a" + Blanks(83) + "b", 85, "a" + Blanks(83) + "b"},
      {"a" + Blanks(200) + "b", 85, "a\t\t" + Blanks(31) + "b"},
      // Blanks inside quotes stay; a stop inside quotes is passed over.
      {"x '"
       "a" +
           Blanks(6) + "b' d",
       4, "x 'a" + Blanks(6) + "b' d"},
      {"\"a\\\"" + Blanks(5) + "b\"", 4, "\"a\\\"" + Blanks(5) + "b\""},
      {"'" + Blanks(4) + "'" + Blanks(4) + "x", 4, "'" + Blanks(4) + "'\t  x"},
      {"\"" + Blanks(4) + "\"" + Blanks(4) + "x", 4, "\"" + Blanks(4) + "\"\t  x"},
      // The run before an opening quote is replaced at a stop like any other.
      {"x   'a   '", 4, "x\t'a   '"},
      {"x   \"a\"", 4, "x\t\"a\""},
      // A backslash before a double quote keeps the quoted text open, also after two
      // backslashes; in single quotes it has no effect.
      {"\"\\\\\"" + Blanks(4) + "x", 4, "\"\\\\\"" + Blanks(4) + "x"},
      {"'\\'" + Blanks(5) + "x", 4, "'\\'\t\tx"},
      // The other quote character does not close the quoted text.
      {"'\"" + Blanks(6) + "x'", 4, "'\"" + Blanks(6) + "x'"},
      {"\"'" + Blanks(6) + "x\"" + Blanks(2) + "y", 4, "\"'" + Blanks(6) + "x\"\ty"},
      // Quotes never closed, or opened on the last character, make the rest quoted.
      {"\"ab" + Blanks(4) + "c", 4, "\"ab" + Blanks(4) + "c"},
      {"a'", 8, "a'"},
      {"a\"", 8, "a\""},
      {"'", 8, "'"},
      {"\"a\\", 8, "\"a\\"},
      // Zero and high bytes are ordinary characters.
      {std::string("\0\xF3", 2) + Blanks(6) + "x", 8, std::string("\0\xF3\tx", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " width=" + std::to_string(row.width));
    EXPECT_EQ(Str(CompressTabs(S(row.s), static_cast<uint8_t>(row.width))), row.expected);
  }
}

// For a text without tabs, expanding what compression made with the same width gives the text
// back. The texts are mostly blanks, so that runs start and end on every side of the stops,
// with quotes and backslashes mixed in to open and close quoted text.
TEST(TabsTest, ExpandUndoesCompressOnTextWithoutTabs) {
  const std::string alphabet = "  a\"'\\\xF3";
  std::mt19937 rng(1729);
  for (int trial = 0; trial < 400; ++trial) {
    const int length = trial % 4 == 0 ? 255 : static_cast<int>(rng() % 256);
    std::string text;
    for (int i = 0; i < length; ++i) {
      text += rng() % 3 == 0 ? alphabet[rng() % alphabet.size()] : ' ';
    }
    const ShortString s = S(text);
    for (int width = 1; width <= 255; ++width) {
      const ShortString compressed = CompressTabs(s, static_cast<uint8_t>(width));
      ASSERT_EQ(Str(ExpandTabs(compressed, static_cast<uint8_t>(width))), text)
          << "width=" << width << " text=[" << text << "] compressed=[" << Str(compressed) << "]";
    }
  }
}

// Against the rule stated column by column, on random lines full of tabs, at every width.
TEST(TabsTest, ExpandTabsAgreesWithColumnByColumnExpansion) {
  const std::string alphabet = "\t\t\tab \xF3";
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 300; ++trial) {
    const int length = trial % 5 == 0 ? 255 : static_cast<int>(rng() % 256);
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
    for (int width = 1; width <= 255; width += trial % 7 + 1) {
      std::string want;
      for (char c : text) {
        if (want.size() == 255) break;
        if (c != '\t') {
          want += c;
          continue;
        }
        const size_t stop = (want.size() / width + 1) * width;
        if (stop >= 256) break;
        want.append(stop - want.size(), ' ');
      }
      ASSERT_EQ(Str(ExpandTabs(S(text), static_cast<uint8_t>(width))), want)
          << "width=" << width << " text=[" << text << "]";
    }
  }
}

}  // namespace
}  // namespace tv2bk
