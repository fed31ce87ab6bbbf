// SPDX-License-Identifier: MIT
#include "tv2bk/convert_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/test_strings.h"
#include "tv2bk/pos_search.h"
#include "tv2bk/tabs.h"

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

// The rules step by step, as plain calls of the bounded-string operations: the reference the
// fast paths of ConvertLine and ReplaceAll must agree with, byte for byte.
namespace literal {

bool StepReplaceAll(const ShortString& pattern, const ShortString& replacement, ShortString& s) {
  bool replaced = false;
  uint8_t p = 0;
  while ((p = PosFrom(pattern, s, p)) != 0) {
    DeleteAt(s, p, pattern.length);
    InsertAt(replacement, s, 255, p);
    replaced = true;
  }
  return replaced;
}

void StepConvertLine(ShortString& s) {
  StepReplaceAll(S("@"), S(" "), s);
  StepReplaceAll(S("^"), S(" "), s);
  StepReplaceAll(S("{"), S("\xF3"), s);
  StepReplaceAll(S("}"), S("\xF2"), s);
  if (s.length > 0 && s.At(1) == '%') {
    if (FindSub(S("~"), s) == 0) {
      StepReplaceAll(S("%"), S("{"), s);
      StepReplaceAll(S(":"), S("\xF7"), s);
      InsertAt(S(":Color_2}"), s, 255, static_cast<int16_t>(s.length + 1));
      return;
    }
    StepReplaceAll(S("%"), S(" "), s);
  } else if (s.length > 0 && s.At(1) == ':') {
    DeleteAt(s, 1, 1);
    const char* const rules[][2] = {{",", "_"},  {" ", "_"},   {"-", "__"},
                                    {":", ","},  {".", "Pt"},  {"*", "St"},
                                    {"?", "Qw"}, {"(", "OBr"}, {")", "CBr"}};
    for (const auto& rule : rules) StepReplaceAll(S(rule[0]), S(rule[1]), s);
    InsertAt(S(".topic "), s, 255, 1);
    return;
  }
  const char* const rules[][2] = {{")", "CBr"}, {"(", "OBr"}, {"?", "Qw"}, {"*", "St"},
                                  {".", "Pt"},  {"-", "__"},  {" ", "_"},  {",", "_"}};
  uint8_t p = 0;
  for (;;) {
    p = PosFrom(S("~"), s, p);
    if (p == 0) return;
    const uint8_t q = PosFrom(S("~"), s, p);
    if (q == 0) return;
    if (q == p + 1) {
      p = q;
      continue;
    }
    ShortString name;
    AssignBounded(name, CopySub(s, static_cast<int16_t>(p + 1), static_cast<int16_t>(q - p - 1)),
                  255);
    StepReplaceAll(S(":"), S("\xF7"), name);
    s.At(p) = '{';
    s.At(q) = '}';
    bool changed = false;
    for (const auto& rule : rules) {
      if (StepReplaceAll(S(rule[0]), S(rule[1]), name)) changed = true;
    }
    if (changed) InsertAt(JoinBounded(S(":"), name), s, 255, q);
  }
}

}  // namespace literal

// Random lines, most of them full of markup and of characters whose codes grow, many of them
// near the 255-character limit, so that every cut the rules make is met on the way.
TEST(ConvertLineTest, AgreesWithTheRulesTakenOneByOne) {
  std::mt19937 rng(2024);
  const std::string markup = "~~~~@^{}%:()?*.-, ";
  const std::string growing = "()?*.-";
  for (int trial = 0; trial < 200000; ++trial) {
    std::string line;
    const int shape = static_cast<int>(rng() % 6);
    if (shape == 1) line = ":";
    if (shape == 2) line = "%";
    const int length =
        rng() % 3 == 0 ? 200 + static_cast<int>(rng() % 80) : static_cast<int>(rng() % 100);
    const int density = 1 + static_cast<int>(rng() % 8);
    while (static_cast<int>(line.size()) < length) {
      const uint32_t roll = rng() % 16;
      if (shape == 3 && roll < 6) {
        line += growing[rng() % growing.size()];
      } else if (roll < static_cast<uint32_t>(density)) {
        line += markup[rng() % markup.size()];
      } else {
        line += static_cast<char>('a' + rng() % 3);
      }
    }
    ShortString fast = ShortString::From(line);
    ShortString rules = fast;
    ConvertLine(fast);
    literal::StepConvertLine(rules);
    ASSERT_EQ(std::string(fast.View()), std::string(rules.View())) << "input: " << line;
  }
}

// The pipeline scans a line once for its tabs and its markup and scans again only an expansion
// that may have cut markup off; so lines whose tabs reach the last stops, with markup before,
// after and at the place where the expansion ends them, must come out as the two steps give them.
TEST(ConvertSourceLineTest, IsExpandTabsThenConvertLine) {
  const std::string endings[] = {"", "~x y~", "@", "{}", "~a~b~", "\t~r s~", "\t@\t{"};
  const std::string starts[] = {"", "%", ":", "~t u~ "};
  for (const std::string& start : starts) {
    for (int filler = 0; filler <= 255; ++filler) {
      for (const std::string& ending : endings) {
        const std::string line = start + Rep(filler, 'a') + "\t" + ending;
        SCOPED_TRACE("start [" + start + "] filler " + std::to_string(filler) + " ending [" +
                     ending + "]");
        ShortString pipeline = S(line);
        ConvertSourceLine(pipeline);
        ShortString steps = ExpandTabs(S(line), kTabWidth);
        ConvertLine(steps);
        ASSERT_EQ(Str(pipeline), Str(steps));
      }
    }
  }
}

TEST(ReplaceAllTest, AgreesWithTheRulesTakenOneByOne) {
  std::mt19937 rng(77);
  const std::string alphabet = "ab-";
  for (int trial = 0; trial < 100000; ++trial) {
    auto random_text = [&](int max_length) {
      std::string text;
      const int length = static_cast<int>(rng() % (max_length + 1));
      for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
      return text;
    };
    const std::string pattern = random_text(2);
    const std::string replacement = random_text(3);
    const std::string input =
        rng() % 4 == 0 ? std::string(250, '-') + random_text(5) : random_text(255);
    ShortString fast = ShortString::From(input);
    ShortString rules = fast;
    const bool fast_replaced =
        ReplaceAll(ShortString::From(pattern), ShortString::From(replacement), fast);
    const bool rules_replaced =
        literal::StepReplaceAll(ShortString::From(pattern), ShortString::From(replacement), rules);
    ASSERT_EQ(std::string(fast.View()), std::string(rules.View()))
        << "pattern [" << pattern << "] replacement [" << replacement << "] input [" << input
        << "]";
    ASSERT_EQ(fast_replaced, rules_replaced);
  }
}

}  // namespace
}  // namespace tv2bk
