#include "app/convert_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tv2bk {
namespace {

std::string Convert(const std::string& line) {
  ShortString s = ShortString::From(line);
  ConvertLine(s);
  return std::string(s.View());
}

struct Case {
  const char* input;
  const char* expected;
};

// "\xF3", "\xF2" and "\xF7" are the literal brace and colon bytes of the output.
const Case kCases[] = {
    // Topic headers: the name rules, in their order.
    {":Main Menu", ".topic Main_Menu"},
    {":File-Open, Save", ".topic File__Open__Save"},
    {":Topic:Alias", ".topic Topic,Alias"},
    {":Save As... (F2)?", ".topic Save_AsPtPtPt_OBrF2CBrQw"},
    {":A@B", ".topic A_B"},
    {":See ~Index~", ".topic See_~Index~"},
    {":", ".topic "},
    {":a*b", ".topic aStb"},
    {":{x}", ".topic \xF3x\xF2"},
    // Headings: without a "~" they get braces and the colour; with one they are plain text.
    {"%Heading", "{Heading:Color_2}"},
    {"%50% done: now", "{50{ done\xF7 now:Color_2}"},
    {"%:Topic", "{\xF7Topic:Color_2}"},
    {"%", "{:Color_2}"},
    {"%See ~Index~", " See {Index}"},
    {"%Title ~~", " Title ~~"},
    {"%a:~b c~", " a:{b c:b_c}"},
    // Cross-references: the name is written only when a rule from ")" to "," changed it.
    {"Press ~F1~ for help", "Press {F1} for help"},
    {"Go to ~Main Menu~ now", "Go to {Main Menu:Main_Menu} now"},
    {"~What?~ and ~5 * 3~", "{What?:WhatQw} and {5 * 3:5_St_3}"},
    {"~(c) Copy, etc.~", "{(c) Copy, etc.:OBrcCBr_Copy__etcPt}"},
    {"~A & B~", "{A & B:A_&_B}"},
    {"~ ~", "{ :_}"},
    {"~a:b~", "{a:b}"},
    {"~a:b c~",
     "{a:b c:a\xF7"
     "b_c}"},
    {"~a-b~", "{a-b:a__b}"},
    // Tildes: doubled ones open nothing, a lone one stays.
    {"a~~b", "a~~b"},
    {"~~~x~", "~~{x}"},
    {"~~a~", "~~a~"},
    {"~a~~b~", "{a}{b}"},
    {"odd ~one", "odd ~one"},
    {"~a~ b~", "{a} b~"},
    // Characters replaced everywhere.
    {"x{y}z", "x\xF3y\xF2z"},
    {"~a{b}~",
     "{a\xF3"
     "b\xF2}"},
    {"@bold^ text", " bold  text"},
    {"", ""},
    {"plain text, no markup: 1.5 (x)", "plain text, no markup: 1.5 (x)"},
};

TEST(ConvertLineTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("input: ") + c.input);
    EXPECT_EQ(Convert(c.input), c.expected);
  }
}

// The cuts at 255 characters that the bounded operations imply.
TEST(ConvertLineTest, LongTopicHeaderLosesItsEnd) {
  const std::string name(254, 'n');
  EXPECT_EQ(Convert(":" + name), ".topic " + name.substr(0, 248));
}

TEST(ConvertLineTest, HeadingSuffixIsCutAtCapacity) {
  struct Row {
    int letters;
    std::string suffix;
  };
  const Row rows[] = {
      {245, ":Color_2}"},                         // 246 characters: the suffix fits whole
      {246, ":Color_2"},                          // one character too many for the "}"
      {250, ":Col"},      {253, ":"}, {254, ""},  // a full line gets nothing appended
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.letters);
    const std::string text(row.letters, 'h');
    EXPECT_EQ(Convert("%" + text), "{" + text + row.suffix);
  }
}

TEST(ConvertLineTest, InsertedNamePushesTheRestOffTheLine) {
  const std::string x240(240, 'x');
  EXPECT_EQ(Convert(x240 + "~a b~ rest"), x240 + "{a b:a_b} rest");
  const std::string x250(250, 'x');
  EXPECT_EQ(Convert(x250 + "~a b~"), x250 + "{a b:");
}

TEST(ConvertLineTest, NameGrowsToCapacityAndLosesTheClosingBrace) {
  const std::string hyphens(200, '-');
  EXPECT_EQ(Convert("~" + hyphens + "~"), "{" + hyphens + ":" + std::string(53, '_'));
}

TEST(ConvertLineTest, ReplacementsNearTheEndOfAFullLine) {
  // Each "-" doubles; once the line is full the tail, and its hyphens, fall off the end.
  EXPECT_EQ(Convert(":" + std::string(254, '-')), ".topic " + std::string(248, '_'));
  // A three-character replacement that would reach past 255 is cut there.
  EXPECT_EQ(Convert(":" + std::string(246, 'a') + "("), ".topic " + std::string(246, 'a') + "OB");
}

TEST(ReplaceAllTest, SearchResumesOneAfterTheStartOfTheReplacement) {
  struct Row {
    std::string pattern;
    std::string replacement;
    std::string input;
    std::string expected;
    bool replaced;
  };
  const Row rows[] = {
      {"-", "__", "a-b-c", "a__b__c", true},
      {"x", "y", "abc", "abc", false},
      {"aa", "b", "aaaa", "bb", true},
      // The replacement's second character is searched again, so a replacement that holds its
      // own pattern there is replaced over and over until the line is full.
      {"a", "ba", "aa", std::string(255, 'b'), true},
      {"", "z", "", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    ShortString s = ShortString::From(row.input);
    EXPECT_EQ(ReplaceAll(ShortString::From(row.pattern), ShortString::From(row.replacement), s),
              row.replaced);
    EXPECT_EQ(std::string(s.View()), row.expected);
  }
}

TEST(ConvertLineTest, EveryOtherByteValueIsPlainText) {
  // A full line of any byte that is no markup character comes through unchanged.
  for (int b = 0; b < 256; ++b) {
    if (std::string("@^{}%:~").find(static_cast<char>(b)) != std::string::npos) continue;
    SCOPED_TRACE(b);
    const std::string line(255, static_cast<char>(b));
    EXPECT_EQ(Convert(line), line);
  }
}

}  // namespace
}  // namespace tv2bk
