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

std::string Cut(const std::string& text, const std::string& kept) {
  return "reference \"" + text + "\" is cut off by the line limit; the output keeps \"" + kept +
         "\" [cut-reference]";
}

const std::string kMarkText = "the file starts with a UTF-8 byte order mark, converted as text";
const std::string kUtf16Error =
    "t:1:1: error: the file is UTF-16; save it in an 8-bit encoding [utf-16]";
const std::string kEmptyName =
    "topic line defines an empty name: nothing after a \":\" or between two [empty-topic-name]";
const std::string kLfText = "line feed without carriage return does not end a line";
const std::string kLfOneLine = ": the file converts as one line";
const std::string kLfLineEnds13 = "t:1:3: error: " + kLfText + kLfOneLine + " [lf-line-ends]";

// Sources of one file "t" (lines end with CR LF unless the case says otherwise), each with
// exactly the diagnostics it gives, in order.
const Case kCases[] = {
    {":A\r\n~A~ and ~B~\r\n",
     {"t:2:9: error: reference \"B\" names no topic \"B\" [dangling-reference]"}},
    {":Main Menu\r\nGo to ~Main Menu~\r\n", {}},
    {":Printing: Page Setup\r\n~Printing: Page Setup~\r\n~_Page_Setup~\r\n",
     {"t:2:1: error: reference \"Printing: Page Setup\" names no topic "
      "\"Printing\\xF7_Page_Setup\" [dangling-reference]",
      "t:1:1: note: topic line \":Printing: Page Setup\" defines \"Printing\" and "
      "\"_Page_Setup\"; a \":\" in a reference becomes \\xF7"}},
    {":A\r\n~a:A~\r\n~x:A y~\r\n",
     {"t:3:1: error: reference \"x:A y\" names no topic \"x\\xF7"
      "A_y\" [dangling-reference]"}},
    // A reference may come before the topic it names.
    {"~Later~\r\n:Later\r\n", {}},
    // A heading is no reference; one with a "~" is text, and its references count.
    {"%Not ~a ref\r\n%Plain\r\n", {"t:1:6: warning: lone \"~\" left as text [lone-tilde]"}},
    {":A\r\n:B:A\r\n:A\r\n",
     {"t:2:1: error: topic \"A\" defined a second time [duplicate-topic]",
      "t:1:1: note: \"A\" first defined here",
      "t:3:1: error: topic \"A\" defined a second time [duplicate-topic]",
      "t:1:1: note: \"A\" first defined here"}},
    {":x:x\r\n",
     {"t:1:1: error: topic \"x\" defined a second time [duplicate-topic]",
      "t:1:1: note: \"x\" first defined here"}},
    // Tildes: doubled ones are fine, a lone one is told; in a topic header they are the name.
    {"a~~b ~~~x~\r\n:x\r\nodd ~one\r\n:odd ~one\r\n",
     {"t:3:5: warning: lone \"~\" left as text [lone-tilde]"}},
    // Columns count input bytes: a tab is one.
    {":x\r\n\t\t~x~ ~\r\n", {"t:2:7: warning: lone \"~\" left as text [lone-tilde]"}},
    {Rep(248, 'a') + "\tbcd\r\n",
     {"t:1:249: warning: tab at column 249 ends the line; 3 characters dropped [tab-loss]"}},
    {Rep(250, 'a') + "\t\r\n", {}},
    {"\t" + Rep(248, 'b') + "\r\n",
     {"t:1:1: warning: tab expansion pushes 1 character past column 255 [tab-loss]"}},
    // In a continuation, a tab's column counts the pieces before it.
    {Rep(255, 'y') + Rep(248, 'a') + "\tbcd\r\n",
     {"t:1:256: warning: line of 507 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:1:504: warning: tab at column 504 ends the line; 3 characters dropped [tab-loss]"}},
    {Rep(255, 'y') + "\t" + Rep(248, 'b') + "\r\n",
     {"t:1:256: warning: tab expansion pushes 1 character past column 255 [tab-loss]",
      "t:1:256: warning: line of 504 characters continues as a separate line after column 255 "
      "[long-line]"}},
    // The limit of 255 characters.
    {":" + Rep(253, 'x') + "\r\n",
     {"t:1:1: warning: 5 characters cut off at column 255 by the conversion [cut-off]"}},
    {"%" + Rep(246, 'h') + "\r\n",
     {"t:1:1: warning: 1 character cut off at column 255 by the conversion [cut-off]"}},
    {":a b\r\n" + Rep(249, 'x') + "~a b~\r\n",
     {"t:2:1: warning: 3 characters cut off at column 255 by the conversion [cut-off]",
      "t:2:250: error: " + Cut("a b", "{a b:a")}},
    // Long lines: the line number stays, the columns go on, the continuation is its own line.
    {Rep(255, 'y') + "\r\nnext ~\r\n",
     {"t:1:256: warning: line of 255 characters is followed by an empty line [long-line]",
      "t:2:6: warning: lone \"~\" left as text [lone-tilde]"}},
    {Rep(255, 'y'), {}},
    {Rep(254, 'y') + "\r\n", {}},
    {Rep(300, 'y') + "~\r\n",
     {"t:1:256: warning: line of 301 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:1:301: warning: lone \"~\" left as text [lone-tilde]"}},
    {Rep(255, 'y') + ":A\r\n~A~",
     {"t:1:256: warning: the text after column 255 becomes a topic header [continuation-header]"}},
    // What a continuation defines or loses is told at its first column.
    {":A\r\n" + Rep(255, 'y') + ":A\r\n" + Rep(510, 'y') + ":" + Rep(253, 'x') + "\r\n",
     {"t:2:256: warning: the text after column 255 becomes a topic header [continuation-header]",
      "t:2:256: error: topic \"A\" defined a second time [duplicate-topic]",
      "t:1:1: note: \"A\" first defined here",
      "t:3:256: warning: line of 764 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:3:511: warning: 5 characters cut off at column 255 by the conversion [cut-off]",
      "t:3:511: warning: the text after column 510 becomes a topic header [continuation-header]"}},
    {":A\r\n" + Rep(510, 'y'),
     {"t:2:256: warning: line of 510 characters continues as a separate line after column 255 "
      "[long-line]"}},
    // Line ends: CR alone ends a line, LF alone and 1Ah do not; the first lone LF is told.
    {"~a~\r~b~\n~c~\x1A",
     {"t:1:1: error: reference \"a\" names no topic \"a\" [dangling-reference]",
      "t:2:1: error: reference \"b\" names no topic \"b\" [dangling-reference]",
      "t:2:4: warning: line feed without carriage return does not end a line [lone-lf]",
      "t:2:5: error: reference \"c\" names no topic \"c\" [dangling-reference]"}},
    // LF line ends make the whole file one line, here one topic header: an error, once, at the
    // first, when no CR came before it; after a CR line end, a warning.
    {":A\n~A~\n~B~\n", {kLfLineEnds13, "t:1:3: note: --fix rewrites the line ends as CR LF"}},
    // Told once in the whole file, not once a line.
    {"a\nb\r\nc\nd\r\n",
     {"t:1:2: error: " + kLfText + kLfOneLine + " [lf-line-ends]",
      "t:1:2: note: --fix rewrites the line ends as CR LF"}},
    {"a\r\n\nb\n", {"t:2:1: warning: " + kLfText + " [lone-lf]"}},
    {Rep(300, 'y') + "\n\r\n",
     {"t:1:256: warning: line of 301 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:1:301: error: " + kLfText + kLfOneLine + " [lf-line-ends]",
      "t:1:301: note: --fix rewrites the line ends as CR LF"}},
    // A byte order mark is text to the converter; a topic header or a heading behind it is none.
    {"\xEF\xBB\xBF:Contents\r\n~Contents~\r\n",
     {"t:1:1: warning: " + kMarkText + ", so line 1 is not a topic header [byte-order-mark]",
      "t:2:1: error: reference \"Contents\" names no topic \"Contents\" [dangling-reference]"}},
    {"\xEF\xBB\xBF%Title\r\n",
     {"t:1:1: warning: " + kMarkText + ", so line 1 is not a heading [byte-order-mark]"}},
    {"\xEF\xBB\xBFplain\r\n\xEF\xBB\xBF\r\n",
     {"t:1:1: warning: " + kMarkText + " [byte-order-mark]"}},
    {std::string("\xFF\xFE:\0A\0", 6), {kUtf16Error}},
    {std::string("\xFE\xFF\0:\0A", 6), {kUtf16Error}},
    {"\xEF\xBB", {}},
    // Topic lines with an empty name: none at all, between two ":" or after the last.
    {":\r\n:a::b\r\n:c:\r\n::d\r\n:ok:fine\r\n",
     {"t:1:1: warning: " + kEmptyName, "t:2:1: warning: " + kEmptyName,
      "t:3:1: warning: " + kEmptyName, "t:4:1: warning: " + kEmptyName}},
    // Hints: the closest name, once it is the only one close (ignoring case, or up to two edits
    // for five characters and more); the topic line's source text, not the name, is shown.
    {":Page Setup\r\n:Page Setups\r\n:Index\r\n:Find:Replace\r\n:Help\r\n"
     "~Pgae Setup~ ~Page Setu~ ~index~ ~Indx~ ~Replce~ ~Hepl~ ~HELP~ ~Find Replace~\r\n",
     {"t:6:1: error: reference \"Pgae Setup\" names no topic \"Pgae_Setup\" [dangling-reference]",
      "t:1:1: note: did you mean \"Page Setup\"?",
      // Within two edits of both names: no hint.
      "t:6:14: error: reference \"Page Setu\" names no topic \"Page_Setu\" [dangling-reference]",
      "t:6:26: error: reference \"index\" names no topic \"index\" [dangling-reference]",
      "t:3:1: note: did you mean \"Index\"?",
      "t:6:34: error: reference \"Indx\" names no topic \"Indx\" [dangling-reference]",
      "t:3:1: note: did you mean \"Index\"?",
      "t:6:41: error: reference \"Replce\" names no topic \"Replce\" [dangling-reference]",
      "t:4:1: note: did you mean \"Replace\"?",
      // A name of four characters is only matched ignoring case.
      "t:6:50: error: reference \"Hepl\" names no topic \"Hepl\" [dangling-reference]",
      "t:6:57: error: reference \"HELP\" names no topic \"HELP\" [dangling-reference]",
      "t:5:1: note: did you mean \"Help\"?",
      "t:6:64: error: reference \"Find Replace\" names no topic \"Find_Replace\" "
      "[dangling-reference]"}},
    // References the cut at 255 breaks: the "}" lost, the closing "~" pushed past 255 (the
    // opening one stays as text), both pushed off, and a pair split by the piece boundary (the
    // continuation's tildes pair as the converter pairs them).
    {":Index of topics\r\n" + Rep(230, 'a') + " ~Index of topics~\r\n",
     {"t:2:1: warning: 9 characters cut off at column 255 by the conversion [cut-off]",
      "t:2:232: error: " + Cut("Index of topics", "{Index of topics:Index_o")}},
    {"~((((((((((~" + Rep(205, 'f') + "~abcdefghij~\r\n:OBrOBrOBrOBrOBrOBrOBrOBrOBrOBr\r\n",
     {"t:1:1: warning: 5 characters cut off at column 255 by the conversion [cut-off]",
      "t:1:218: error: " + Cut("abcdefghij", "~abcdef")}},
    {"~((((((((((~" + Rep(230, 'g') + "~z~\r\n:z\r\n:OBrOBrOBrOBrOBrOBrOBrOBrOBrOBr\r\n",
     {"t:1:1: warning: 21 characters cut off at column 255 by the conversion [cut-off]",
      "t:1:243: error: " + Cut("z", "")}},
    {Rep(250, 'x') + " ~Ind" + "ex~ and ~more~\r\n",
     {"t:1:252: error: " + Cut("Index", "~Ind"),
      "t:1:256: warning: line of 269 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:1:258: error: reference \" and \" names no topic \"_and_\" [dangling-reference]",
      "t:1:269: warning: lone \"~\" left as text [lone-tilde]"}},
    // A lone "~" at the end of a piece that nothing closes later stays a lone tilde.
    {Rep(254, 'x') + "~" + "tail\r\n",
     {"t:1:255: warning: lone \"~\" left as text [lone-tilde]",
      "t:1:256: warning: line of 259 characters continues as a separate line after column 255 "
      "[long-line]"}},
    {Rep(254, 'x') + "~", {"t:1:255: warning: lone \"~\" left as text [lone-tilde]"}},
    // A continuation the converter makes a header: its names count.
    {Rep(255, 'x') + ":Main and more\r\n~Main and more~\r\n",
     {"t:1:256: warning: the text after column 255 becomes a topic header [continuation-header]"}},
    {Rep(255, 'x') + "%Title\r\n" + Rep(510, 'x') + ":T\r\n~T~\r\n",
     {"t:1:256: warning: the text after column 255 becomes a heading [continuation-header]",
      "t:2:256: warning: line of 512 characters continues as a separate line after column 255 "
      "[long-line]",
      "t:2:511: warning: the text after column 510 becomes a topic header [continuation-header]"}},
    // What comes from the file is escaped.
    {"~\x01\"\\\xF7~\r\n",
     {"t:1:1: error: reference \"\\x01\\\"\\\\\\xF7\" names no topic \"\\x01\\\"\\\\\\xF7\" "
      "[dangling-reference]"}},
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
      "a.tav:2:1: error: reference \"Nowhere\" names no topic \"Nowhere\" [dangling-reference]",
      "b.tav:1:1: error: topic \"One\" defined a second time [duplicate-topic]",
      "a.tav:1:1: note: \"One\" first defined here",
      "b.tav:3:4: error: reference \"none\" names no topic \"none\" [dangling-reference]",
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
  Diagnostic d;
  d.line = 3;
  d.column = 7;
  d.text = "text";
  EXPECT_EQ(FormatDiagnostic("dir/\xC3\x9C"
                             "ber.tav",
                             d),
            "dir/\xC3\x9C"
            "ber.tav:3:7: note: text");
  EXPECT_EQ(FormatDiagnostic("a\nb", d), "a\\x0Ab:3:7: note: text");
}

}  // namespace
}  // namespace tv2bk
