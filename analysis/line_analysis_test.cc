#include "tv2bk/line_analysis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tv2bk/convert_line.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

std::string Rep(int n, char c) {
  return std::string(n, c);
}
std::string Times(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// One analysis as a line of text, so that a table row reads what was found: the cut, a tab's
// loss, a lone tilde and each reference with their input columns, and the names defined.
std::string Describe(const LineAnalysis& a) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += ' ';
    out += part;
  };
  if (a.cut != 0) add("cut " + std::to_string(a.cut));
  if (a.tab_loss == TabLoss::kEndsLine) {
    add("tab ends @" + std::to_string(a.tab_column) + " -" + std::to_string(a.tab_lost));
  } else if (a.tab_loss == TabLoss::kPushesPast) {
    add("tab pushes @" + std::to_string(a.tab_column) + " -" + std::to_string(a.tab_lost));
  }
  for (int i = 0; i < a.reference_count; ++i) {
    add("ref @" + std::to_string(a.references[i].column) + " [" + std::string(a.ReferenceText(i)) +
        "] " + std::string(a.ReferenceTarget(i)));
  }
  if (a.has_lone_tilde) add("lone @" + std::to_string(a.lone_tilde_column));
  for (int i = 0; i < a.name_count; ++i) add("name " + std::string(a.Name(i)));
  return out;
}

struct Case {
  std::string input;
  std::string expected;
};

// "\xF7" is the literal colon byte the reference names are written with.
const Case kCases[] = {
    // Plain text and the characters that become other single bytes: nothing to tell.
    {"", ""},
    {"plain text", ""},
    {"@bold^ x{y}z", ""},
    // References: column of the opening "~", the input between the tildes, the target.
    {"Press ~F1~ for help", "ref @7 [F1] F1"},
    {"Go to ~Main Menu~ now", "ref @7 [Main Menu] Main_Menu"},
    {"~a:b~", "ref @1 [a:b] b"},
    {"~a:b c~",
     "ref @1 [a:b c] a\xF7"
     "b_c"},
    {"~a:~", "ref @1 [a:] "},
    {"~What?~ and ~5 * 3~", "ref @1 [What?] WhatQw ref @13 [5 * 3] 5_St_3"},
    {"~a~~b~", "ref @1 [a] a ref @4 [b] b"},
    {"~@x{y}~", "ref @1 [@x{y}] _x\xF3y\xF2"},
    // Doubled and lone tildes.
    {"a~~b", ""},
    {"~~~x~", "ref @3 [x] x"},
    {"~~a~", "lone @4"},
    {"odd ~one", "lone @5"},
    {"~a~ b ~c", "ref @1 [a] a lone @7"},
    // Headings: no reference without "~"; with one, the "%" become blanks and it is text.
    {"%Heading: one", ""},
    {"%See ~Index~", "ref @6 [Index] Index"},
    {"%Edit ~ see ~Start~", "ref @7 [ see ] _see_ lone @19"},
    // Topic headers: the names of the .topic line; tildes belong to the name.
    {":Main Menu", "name Main_Menu"},
    {":Printing: Page Setup", "name Printing name _Page_Setup"},
    {":a::b:", "name a name b"},
    {":See ~Index~", "name See_~Index~"},
    {":", ""},
    // Tabs: columns of the input, not of the expansion.
    {"\t~x~", "ref @2 [x] x"},
    {"a\tb\t~c d~", "ref @5 [c d] c_d"},
    {"\t~x\ty~", "ref @2 [x\ty] x______y"},
    {"\t~", "lone @2"},
    {Rep(248, 'a') + "\tb", "tab ends @249 -1"},
    {Rep(250, 'a') + "\tbcd", "tab ends @251 -3"},
    {Rep(250, 'a') + "\t", "tab ends @251 -0"},
    {Rep(247, 'a') + "\t" + Rep(7, 'b'), ""},
    {"\t" + Rep(248, 'b'), "tab pushes @1 -1"},
    {"a\tb\t" + Rep(245, 'c'), "tab pushes @4 -6"},
    {"\t" + Rep(247, 'b') + "\t", "tab pushes @1 -1"},
    // The limit: characters pushed off the end of the line.
    {":" + Rep(254, 'x'), "cut 6 name " + Rep(248, 'x')},
    {":" + Rep(248, 'x'), "name " + Rep(248, 'x')},
    {":" + Rep(200, '.'), "cut 152 name " + Times(124, "Pt")},
    {"%" + Rep(245, 'h'), ""},
    {"%" + Rep(246, 'h'), "cut 1"},
    {"%" + Rep(254, 'h'), "cut 9"},
    {Rep(240, 'x') + "~a b~ rest", "ref @241 [a b] a_b"},
    {Rep(250, 'x') + "~a b~", "cut 4 ref @251 [a b] a_b"},
    {"~" + Rep(200, '-') + "~", "cut 348 ref @1 [" + Rep(200, '-') + "] " + Rep(400, '_')},
    // The closing tilde of the second reference is pushed off: no reference, no lone tilde.
    {Rep(244, 'x') + "~a b~~c~", "cut 1 ref @245 [a b] a_b"},
    // A lone tilde pushed off the end is part of the cut.
    {Rep(246, 'x') + "~a b~ ~", "cut 2 ref @247 [a b] a_b"},
};

TEST(AnalyzeLineTest, Table) {
  for (const Case& c : kCases) {
    LineAnalysis a;
    AnalyzeLine(ShortString::From(c.input), a);
    EXPECT_EQ(Describe(a), c.expected) << "line: " << c.input;
  }
}

TEST(AnalyzeLineTest, KindsOfLines) {
  const std::pair<const char*, LineKind> kinds[] = {
      {"text", LineKind::kText},
      {":topic", LineKind::kTopic},
      {"%heading", LineKind::kHeading},
      {"%with ~ref~", LineKind::kText},
      {"", LineKind::kText},
      {" :not a topic", LineKind::kText},
  };
  for (const auto& [line, kind] : kinds) {
    LineAnalysis a;
    AnalyzeLine(ShortString::From(line), a);
    EXPECT_EQ(a.kind, kind) << line;
  }
}

// One piece through the steps of the conversion one by one: the tabs expanded, the result
// stored back, the rules applied.
ShortString StepByStep(const ShortString& piece) {
  ShortString line;
  AssignBounded(line, ExpandTabs(piece, kTabWidth), kShortStringCapacity);
  ConvertLine(line);
  return line;
}

// The rules step by step over a string without a length limit, written out on their own: what
// the analysis's unbounded line must be, past column 255 too.
namespace unbounded {

bool ReplaceAll(const std::string& pattern, const std::string& replacement, std::string& s) {
  bool replaced = false;
  for (size_t at = s.find(pattern); at != std::string::npos; at = s.find(pattern, at + 1)) {
    s.replace(at, pattern.size(), replacement);
    replaced = true;
  }
  return replaced;
}

std::string Convert(std::string s) {
  ReplaceAll("@", " ", s);
  ReplaceAll("^", " ", s);
  ReplaceAll("{", "\xF3", s);
  ReplaceAll("}", "\xF2", s);
  if (!s.empty() && s[0] == '%') {
    if (s.find('~') == std::string::npos) {
      ReplaceAll("%", "{", s);
      ReplaceAll(":", "\xF7", s);
      return s + ":Color_2}";
    }
    ReplaceAll("%", " ", s);
  } else if (!s.empty() && s[0] == ':') {
    s.erase(0, 1);
    const char* const rules[][2] = {{",", "_"},  {" ", "_"},   {"-", "__"},
                                    {":", ","},  {".", "Pt"},  {"*", "St"},
                                    {"?", "Qw"}, {"(", "OBr"}, {")", "CBr"}};
    for (const auto& rule : rules) ReplaceAll(rule[0], rule[1], s);
    return ".topic " + s;
  }
  const char* const rules[][2] = {{")", "CBr"}, {"(", "OBr"}, {"?", "Qw"}, {"*", "St"},
                                  {".", "Pt"},  {"-", "__"},  {" ", "_"},  {",", "_"}};
  size_t p = 0;
  for (;;) {
    p = s.find('~', p);
    if (p == std::string::npos) return s;
    const size_t q = s.find('~', p + 1);
    if (q == std::string::npos) return s;
    if (q == p + 1) {
      p = q + 1;
      continue;
    }
    std::string name = s.substr(p + 1, q - p - 1);
    ReplaceAll(":", "\xF7", name);
    bool changed = false;
    for (const auto& rule : rules) changed = ReplaceAll(rule[0], rule[1], name) || changed;
    s[p] = '{';
    s[q] = '}';
    if (changed) s.insert(q, ":" + name);
    p = s.find('}', p) + 1;
  }
}

}  // namespace unbounded

// Random lines over the characters the rules care about, of every length up to 255.
TEST(AnalyzeLineTest, ConvertedLineIsConvertLinesAndTheUnboundedOneAgreesWithIt) {
  const char kAlphabet[] = "~~~~%:@^{}\t ,-.*?()ab:~";
  std::mt19937 random(14);
  for (int round = 0; round < 200000; ++round) {
    ShortString piece;
    piece.length = static_cast<uint8_t>(random() % 256);
    for (int i = 0; i < piece.length; ++i) {
      piece.chars[i] = static_cast<uint8_t>(
          round % 16 == 0 ? random() % 256 : kAlphabet[random() % (sizeof kAlphabet - 1)]);
    }
    if (round % 4 == 0 && piece.length > 0) piece.chars[0] = round % 8 == 0 ? ':' : '%';
    LineAnalysis a;
    AnalyzeLine(piece, a);
    const ShortString expected = StepByStep(piece);
    ASSERT_EQ(a.converted.View(), expected.View()) << "piece: " << piece.View();
    ASSERT_EQ(a.Unbounded(), unbounded::Convert(std::string(ExpandTabs(piece, kTabWidth).View())))
        << "piece: " << piece.View();
    // Without the limit the rules give the same line, longer by what the limit cut off. The
    // two differ within the first 255 characters only where a reference opened in the line
    // lost its closing tilde to the limit: "~" there, "{" without it.
    ASSERT_EQ(a.cut, a.unbounded_length - a.converted.length);
    ASSERT_GE(a.cut, 0) << "piece: " << piece.View();
    if (a.cut > 0) {
      ASSERT_EQ(a.converted.length, kShortStringCapacity);
    }
    int differences = 0;
    for (int i = 0; i < a.converted.length; ++i) {
      if (a.converted.chars[i] == a.unbounded[i]) continue;
      ++differences;
      ASSERT_EQ(a.converted.chars[i], '~');
      ASSERT_EQ(a.unbounded[i], '{');
    }
    ASSERT_LE(differences, 1) << "piece: " << piece.View();
  }
}

}  // namespace
}  // namespace tv2bk
