#include "app/terminal_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tv2bk {
namespace {

// The name as a terminal is shown it, piece by piece.
std::string Shown(std::string_view name) {
  std::string shown;
  while (!name.empty()) {
    const NamePiece piece = NextNamePiece(name);
    EXPECT_LE(piece.shown + piece.control, name.size());
    shown.append(name.substr(0, piece.shown));
    if (piece.control != 0) shown += kControlShownAs;
    if (piece.shown + piece.control == 0) break;  // no progress: the loop above would hang
    name.remove_prefix(piece.shown + piece.control);
  }
  return shown;
}

bool IsSingleByteControl(int byte) {
  return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
}

TEST(TerminalNameTest, EveryByteAlone) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string name(1, static_cast<char>(byte));
    EXPECT_EQ(Shown("a" + name + "b"), IsSingleByteControl(byte) ? "a?b" : "a" + name + "b");
  }
}

// After C2, a byte from 80h to 9Fh makes a C1 control, one "?" for both bytes; from A0h to BFh
// a printable character. Any other byte leaves C2 a stray lead byte, which is no control.
TEST(TerminalNameTest, EveryByteAfterC2) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string second(1, static_cast<char>(byte));
    std::string want;
    if (byte >= 0x80 && byte <= 0x9F) {
      want = "?";
    } else if (byte >= 0xA0 && byte <= 0xBF) {
      want = "\xC2" + second;
    } else {
      want = "\xC2" + (IsSingleByteControl(byte) ? std::string("?") : second);
    }
    EXPECT_EQ(Shown("\xC2" + second), want);
  }
}

TEST(TerminalNameTest, Table) {
  struct Row {
    std::string name;
    std::string shown;
  };
  const Row rows[] = {
      {"", ""},
      {"plain-name.tav", "plain-name.tav"},
      // Clearing the screen, setting the title, going back to the start of the line.
      {"x\x1b[2J\x1b]0;t\a\rFAKE", "x?[2J?]0;t??FAKE"},
      {"tab\tand\nline", "tab?and?line"},
      // Valid sequences keep their continuation bytes from 80h to 9Fh.
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", "\xE2\x82\xAC and \xF0\x9F\x98\x80"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      // The 8-bit CSI alone and in UTF-8.
      {"a\x9B" "2Jb", "a?2Jb"},
      {"a\xC2\x9B" "2Jb", "a?2Jb"},
      // Invalid forms: each byte by itself, the ones from 80h to 9Fh shown as controls.
      {"\xC0\x80", "\xC0?"},                  // overlong
      {"\xE0\x80\x80", "\xE0??"},             // overlong
      {"\xED\xA0\x80", "\xED\xA0?"},          // a surrogate
      {"\xF4\x90\x80\x80", "\xF4???"},        // beyond U+10FFFF
      {"\xE2\x82", "\xE2?"},                  // cut short by the end
      {"\xE2\x82x", "\xE2?x"},                // cut short by an ASCII byte
      {"\xA0\xFF\xFE", "\xA0\xFF\xFE"},       // stray bytes from A0h on are no controls
      {std::string("nul\0in", 6), "nul?in"},  // a zero byte is a control too
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    EXPECT_EQ(Shown(row.name), row.shown);
  }
}

TEST(TerminalNameTest, PiecesAreTheTextBeforeAControlAndTheControl) {
  struct Row {
    std::string name;
    size_t shown;
    size_t control;
  };
  const Row rows[] = {
      {"abc", 3, 0}, {"ab\x1b" "c", 2, 1}, {"\xC2\x85z", 0, 2}, {"\xE2\x82\xAC\x7F", 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    const NamePiece piece = NextNamePiece(row.name);
    EXPECT_EQ(piece.shown, row.shown);
    EXPECT_EQ(piece.control, row.control);
  }
}

}  // namespace
}  // namespace tv2bk
