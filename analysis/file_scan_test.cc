#include "tv2bk/file_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv2bk {
namespace {

std::string Rep(size_t n, char c) {
  return std::string(n, c);
}

// The diagnostics of one project, formatted as the command writes them.
std::vector<std::string> Check(const std::vector<std::pair<std::string, std::string>>& files) {
  HelpIndex index;
  for (const auto& [name, text] : files) {
    FileScan scan(index, index.AddFile(name));
    ScanText(scan, text);
  }
  std::vector<std::string> lines;
  for (const Diagnostic& d : index.Finish()) {
    lines.push_back(FormatDiagnostic(index.FileName(d.file), d));
  }
  return lines;
}

struct Case {
  std::string source;
  std::vector<std::string> expected;
};

// Sources of one file "t" (lines end with CR LF unless the case says otherwise), each with
// exactly the diagnostics it gives, in order.
const Case kCases[] = {
    {":A\r\n~A~ and ~B~\r\n", {"t:2:9: error: reference \"B\" names no topic \"B\""}},
    {":Main Menu\r\nGo to ~Main Menu~\r\n", {}},
    {":Printing: Page Setup\r\n~Printing: Page Setup~\r\n~_Page_Setup~\r\n",
     {"t:2:1: error: reference \"Printing: Page Setup\" names no topic "
      "\"Printing\\xF7_Page_Setup\""}},
    {":A\r\n~a:A~\r\n~x:A y~\r\n",
     {"t:3:1: error: reference \"x:A y\" names no topic \"x\\xF7"
      "A_y\""}},
    // A reference may come before the topic it names.
    {"~Later~\r\n:Later\r\n", {}},
    // A heading is no reference; one with a "~" is text, and its references count.
    {"%Not ~a ref\r\n%Plain\r\n", {"t:1:6: warning: lone \"~\" left as text"}},
    {":A\r\n:B:A\r\n:A\r\n",
     {"t:2:1: error: topic \"A\" defined a second time", "t:1:1: note: \"A\" first defined here",
      "t:3:1: error: topic \"A\" defined a second time", "t:1:1: note: \"A\" first defined here"}},
    {":x:x\r\n",
     {"t:1:1: error: topic \"x\" defined a second time", "t:1:1: note: \"x\" first defined here"}},
    // Tildes: doubled ones are fine, a lone one is told; in a topic header they are the name.
    {"a~~b ~~~x~\r\n:x\r\nodd ~one\r\n:odd ~one\r\n", {"t:3:5: warning: lone \"~\" left as text"}},
    // Columns count input bytes: a tab is one.
    {":x\r\n\t\t~x~ ~\r\n", {"t:2:7: warning: lone \"~\" left as text"}},
    {Rep(248, 'a') + "\tbcd\r\n",
     {"t:1:249: warning: tab at column 249 ends the line; 3 characters dropped"}},
    {Rep(250, 'a') + "\t\r\n", {}},
    {"\t" + Rep(248, 'b') + "\r\n",
     {"t:1:1: warning: tab expansion pushes 1 character past column 255"}},
    // In a continuation, a tab's column counts the pieces before it.
    {Rep(255, 'y') + Rep(248, 'a') + "\tbcd\r\n",
     {"t:1:256: warning: line of 507 characters continues as a separate line after column 255",
      "t:1:504: warning: tab at column 504 ends the line; 3 characters dropped"}},
    {Rep(255, 'y') + "\t" + Rep(248, 'b') + "\r\n",
     {"t:1:256: warning: tab expansion pushes 1 character past column 255",
      "t:1:256: warning: line of 504 characters continues as a separate line after column 255"}},
    // The limit of 255 characters.
    {":" + Rep(253, 'x') + "\r\n",
     {"t:1:1: warning: 5 characters cut off at column 255 by the conversion"}},
    {"%" + Rep(246, 'h') + "\r\n",
     {"t:1:1: warning: 1 character cut off at column 255 by the conversion"}},
    {":a b\r\n" + Rep(249, 'x') + "~a b~\r\n",
     {"t:2:1: warning: 3 characters cut off at column 255 by the conversion"}},
    // Long lines: the line number stays, the columns go on, the continuation is its own line.
    {Rep(255, 'y') + "\r\nnext ~\r\n",
     {"t:1:256: warning: line of 255 characters is followed by an empty line",
      "t:2:6: warning: lone \"~\" left as text"}},
    {Rep(255, 'y'), {}},
    {Rep(254, 'y') + "\r\n", {}},
    {Rep(300, 'y') + "~\r\n",
     {"t:1:256: warning: line of 301 characters continues as a separate line after column 255",
      "t:1:301: warning: lone \"~\" left as text"}},
    {Rep(255, 'y') + ":A\r\n~A~",
     {"t:1:256: warning: line of 257 characters continues as a separate line after column 255"}},
    // What a continuation defines or loses is told at its first column.
    {":A\r\n" + Rep(255, 'y') + ":A\r\n" + Rep(510, 'y') + ":" + Rep(253, 'x') + "\r\n",
     {"t:2:256: error: topic \"A\" defined a second time", "t:1:1: note: \"A\" first defined here",
      "t:2:256: warning: line of 257 characters continues as a separate line after column 255",
      "t:3:256: warning: line of 764 characters continues as a separate line after column 255",
      "t:3:511: warning: 5 characters cut off at column 255 by the conversion"}},
    {":A\r\n" + Rep(510, 'y'),
     {"t:2:256: warning: line of 510 characters continues as a separate line after column 255"}},
    // Line ends: CR alone ends a line, LF alone and 1Ah do not; the first lone LF is told.
    {"~a~\r~b~\n~c~\x1A",
     {"t:1:1: error: reference \"a\" names no topic \"a\"",
      "t:2:1: error: reference \"b\" names no topic \"b\"",
      "t:2:4: warning: line feed without carriage return does not end a line",
      "t:2:5: error: reference \"c\" names no topic \"c\""}},
    // LF line ends make the whole file one line, here one topic header: told once, at the first.
    {":A\n~A~\n~B~\n", {"t:1:3: warning: line feed without carriage return does not end a line"}},
    // Told once in the whole file, not once a line.
    {"a\nb\r\nc\nd\r\n", {"t:1:2: warning: line feed without carriage return does not end a line"}},
    {"a\r\n\nb\n", {"t:2:1: warning: line feed without carriage return does not end a line"}},
    {Rep(300, 'y') + "\n\r\n",
     {"t:1:256: warning: line of 301 characters continues as a separate line after column 255",
      "t:1:301: warning: line feed without carriage return does not end a line"}},
    // What comes from the file is escaped.
    {"~\x01\"\\\xF7~\r\n",
     {"t:1:1: error: reference \"\\x01\\\"\\\\\\xF7\" names no topic \"\\x01\\\"\\\\\\xF7\""}},
};

TEST(FileScanTest, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Check({{"t", c.source}}), c.expected) << "source: " << c.source;
  }
}

// Two files of one project: names resolve across them, duplicates are told in either, and
// the diagnostics come by file in the order given, then by line.
TEST(FileScanTest, ReferencesAndDuplicatesAcrossFiles) {
  const std::vector<std::string> expected = {
      "a.tav:2:1: error: reference \"Nowhere\" names no topic \"Nowhere\"",
      "b.tav:1:1: error: topic \"One\" defined a second time",
      "a.tav:1:1: note: \"One\" first defined here",
      "b.tav:3:4: error: reference \"none\" names no topic \"none\"",
  };
  EXPECT_EQ(Check({{"a.tav", ":One\r\n~Nowhere~ ~Two~\r\n"},
                   {"b.tav", ":One\r\n:Two\r\nSee~none~ ~One~\r\n"}}),
            expected);
}

TEST(FileScanTest, CountsErrorsAndWarningsButNotNotes) {
  HelpIndex index;
  FileScan scan(index, index.AddFile("t"));
  ScanText(scan, ":A\r\n:A\r\n~B~ ~\r\n");
  EXPECT_EQ(index.Finish().size(), 4U);
  EXPECT_EQ(index.Errors(), 2);
  EXPECT_EQ(index.Warnings(), 1);
}

TEST(FileScanTest, ManyTopicsAndReferences) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += ":T" + std::to_string(i) + "\r~T" + std::to_string(99999 - i) + "~\r";
  EXPECT_EQ(Check({{"t", text}}), std::vector<std::string>{});
}

TEST(DiagnosticTest, EscapesEveryByteOutsidePrintableAscii) {
  for (int c = 0; c < 256; ++c) {
    const std::string escaped = EscapeText(std::string(1, static_cast<char>(c)));
    if (c < 0x20 || c >= 0x7F) {
      char want[5];
      std::snprintf(want, sizeof want, "\\x%02X", c);
      EXPECT_EQ(escaped, want);
    } else if (c == '"' || c == '\\') {
      EXPECT_EQ(escaped, std::string("\\") + static_cast<char>(c));
    } else {
      EXPECT_EQ(escaped, std::string(1, static_cast<char>(c)));
    }
  }
}

TEST(DiagnosticTest, Summary) {
  EXPECT_EQ(FormatSummary(0, 0, 1), "no problems in 1 file");
  EXPECT_EQ(FormatSummary(0, 0, 0), "no problems in 0 files");
  EXPECT_EQ(FormatSummary(1, 1, 1), "1 error, 1 warning in 1 file");
  EXPECT_EQ(FormatSummary(2, 0, 3), "2 errors, 0 warnings in 3 files");
  EXPECT_EQ(FormatSummary(0, 5, 2), "0 errors, 5 warnings in 2 files");
}

TEST(DiagnosticTest, FileNameKeepsItsLettersButNoControlBytes) {
  for (int c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    if (c < 0x20 || c == 0x7F) {
      char want[5];
      std::snprintf(want, sizeof want, "\\x%02X", c);
      EXPECT_EQ(EscapeFileName(byte), want);
    } else {
      EXPECT_EQ(EscapeFileName(byte), byte);
    }
  }
  const Diagnostic d{0, 3, 7, Severity::kNote, "text"};
  EXPECT_EQ(FormatDiagnostic("dir/\xC3\x9C"
                             "ber.tav",
                             d),
            "dir/\xC3\x9C"
            "ber.tav:3:7: note: text");
  EXPECT_EQ(FormatDiagnostic("a\nb", d), "a\\x0Ab:3:7: note: text");
}

}  // namespace
}  // namespace tv2bk
