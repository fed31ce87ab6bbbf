// SPDX-License-Identifier: MIT
#include "lsp/source_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tv2bk::lsp {
namespace {

TEST(SourceTextTest, SavedBytesKeepTheFilesEncodingAndLineEnds) {
  const struct {
    std::string editor;
    Encoding encoding;
    LineEnds ends;
    std::string saved;
  } cases[] = {
      {"a\nb\n", Encoding::kCp437, LineEnds::kCrLf, "a\r\nb\r\n"},
      {"a\r\nb", Encoding::kCp437, LineEnds::kLf, "a\nb"},
      {"a\rb\n", Encoding::kCp437, LineEnds::kAsSent, "a\rb\n"},
      {"\xC3\xA9\n", Encoding::kCp437, LineEnds::kCrLf, "\x82\r\n"},
      {"\xC3\xA9\n", Encoding::kLatin1, LineEnds::kCr, "\xE9\r"},
      {"\xC3\xA9\n", Encoding::kUtf8, LineEnds::kCrLf, "\xC3\xA9\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceText::FromEditor(c.editor, c.encoding, c.ends).saved(), c.saved) << c.editor;
  }
  EXPECT_EQ(LineEndsOf("a\nb\r\n", LineEnds::kCr), LineEnds::kCrLf);
  EXPECT_EQ(LineEndsOf("a\nb", LineEnds::kCr), LineEnds::kLf);
  EXPECT_EQ(LineEndsOf("ab", LineEnds::kCr), LineEnds::kCr);
}

// Every byte of a line under each unit: "aé€😀" is one byte each in code page 437 (the emoji
// saved as "?"), and 1, 2, 3, 4 bytes in UTF-8.
TEST(SourceTextTest, PositionsOfEveryByteInEachUnit) {
  const std::string line = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const struct {
    Encoding encoding;
    PositionUnit unit;
    std::vector<uint32_t> characters;  // for saved bytes 0, 1, ... of line 2
  } cases[] = {
      {Encoding::kCp437, PositionUnit::kUtf16, {0, 1, 2, 3, 5}},
      {Encoding::kCp437, PositionUnit::kUtf8, {0, 1, 3, 6, 10}},
      {Encoding::kCp437, PositionUnit::kUtf32, {0, 1, 2, 3, 4}},
      {Encoding::kUtf8, PositionUnit::kUtf16, {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5}},
      {Encoding::kUtf8, PositionUnit::kUtf8, {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10}},
      {Encoding::kUtf8, PositionUnit::kUtf32, {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4}},
  };
  for (const auto& c : cases) {
    const SourceText text = SourceText::FromEditor("x\n" + line + "\nz", c.encoding, LineEnds::kCrLf);
    const size_t start = text.SavedLineStart(1);
    ASSERT_EQ(start, 3u);
    for (size_t b = 0; b < c.characters.size(); ++b) {
      const Position p = text.PositionOfSaved(start + b, c.unit);
      EXPECT_EQ(p, (Position{1, c.characters[b]})) << "byte " << b;
      // Back again lands on the first byte of the character the position stands at.
      const size_t back = text.SavedOfPosition(p, c.unit);
      EXPECT_LE(back, start + b);
      EXPECT_EQ(text.PositionOfSaved(back, c.unit), p);
    }
    // A line end stands at the end of its line; past the last line is the end of the text.
    EXPECT_EQ(text.PositionOfSaved(start + text.SavedLineLength(1) + 1, c.unit), (Position{1, c.characters.back()}));
    EXPECT_EQ(text.PositionOfSaved(text.SavedLineStart(2), c.unit), (Position{2, 0}));
    EXPECT_EQ(text.SavedOfPosition({1, 999}, c.unit), start + text.SavedLineLength(1));
    EXPECT_EQ(text.SavedOfPosition({9, 0}, c.unit), text.saved().size());
  }
}

TEST(SourceTextTest, EditsInEachUnit) {
  const struct {
    PositionUnit unit;
    Range range;
    std::string text;
    std::string editor;
  } cases[] = {
      {PositionUnit::kUtf16, {{0, 1}, {0, 3}}, "-", "a-\nb"},  // "é" and "€"
      {PositionUnit::kUtf8, {{0, 1}, {0, 3}}, "-", "a-\xE2\x82\xAC\nb"},  // "é" alone
      {PositionUnit::kUtf32, {{0, 3}, {1, 0}}, "", "a\xC3\xA9\xE2\x82\xAC" "b"},
      {PositionUnit::kUtf16, {{1, 1}, {1, 1}}, "\n", "a\xC3\xA9\xE2\x82\xAC\nb\n"},
  };
  for (const auto& c : cases) {
    SourceText text = SourceText::FromEditor("a\xC3\xA9\xE2\x82\xAC\nb", Encoding::kCp437, LineEnds::kCrLf);
    text.Replace(c.range, c.text, c.unit);
    EXPECT_EQ(text.editor(), c.editor);
  }
}

}  // namespace
}  // namespace tv2bk::lsp
