// SPDX-License-Identifier: MIT
#include "tv2bk/line_facts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/test_strings.h"
#include "tv2bk/convert_line.h"

namespace tv2bk {
namespace {

std::string Bounded(const std::string& input) {
  ShortString s = S(input);
  ConvertSourceLine(s);
  return Str(s);
}

std::string Unbounded(const std::string& input) {
  uint8_t out[kUnboundedLineRoom];
  const int length = ConvertSourceLineUnbounded(S(input), out);
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Each reference as "~open ~close {open }close [text] target", its tildes' input columns and
// its braces' offsets in the unbounded line, then what of it the bounded line lost.
std::string DescribeReferences(const LineFacts& facts, const std::string& input) {
  std::string out;
  for (int i = 0; i < facts.all_reference_count; ++i) {
    const ReferenceFacts& ref = facts.all_references[i];
    if (!out.empty()) out += " | ";
    out += "~" + std::to_string(ref.open_column) + " ~" + std::to_string(ref.close_column) + " {" +
           std::to_string(ref.open) + " }" + std::to_string(ref.close) + " [" +
           input.substr(ref.text.start, ref.text.length) + "] " +
           std::string(facts.UnboundedText(ref.target));
    if (!ref.keeps_open) out += " lost{";
    if (!ref.keeps_close) out += " lost}";
  }
  return out;
}

struct PolicyCase {
  std::string input;
  std::string bounded;
  std::string unbounded;
  std::string references;
};

// Both policies of the one engine side by side: where the limit cuts, the unbounded line goes on.
TEST(LineEngineTest, BoundedAndUnboundedSideBySide) {
  const PolicyCase cases[] = {
      {":" + Rep(254, 'n'), ".topic " + Rep(248, 'n'), ".topic " + Rep(254, 'n'), ""},
      {Rep(250, 'x') + "~a b~", Rep(250, 'x') + "{a b:", Rep(250, 'x') + "{a b:a_b}",
       "~250 ~254 {250 }258 [a b] a_b lost}"},
      // The first name pushes the second reference's closing "~" off: the bounded rules find
      // no pair, and its opening "~" stays.
      {Rep(244, 'x') + "~a b~~c~", Rep(244, 'x') + "{a b:a_b}~c", Rep(244, 'x') + "{a b:a_b}{c}",
       "~244 ~248 {244 }252 [a b] a_b | ~249 ~251 {253 }255 [c] c lost{ lost}"},
      {"%See ~Index~", " See {Index}", " See {Index}", "~5 ~11 {5 }11 [Index] Index"},
      // The tab expansion keeps its limit in both.
      {"\t" + Rep(248, 'x'), Rep(8, ' ') + Rep(247, 'x'), Rep(8, ' ') + Rep(247, 'x'), ""},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20) + "... (" + std::to_string(c.input.size()) + " bytes)");
    EXPECT_EQ(Bounded(c.input), c.bounded);
    EXPECT_EQ(Unbounded(c.input), c.unbounded);
    auto facts = std::make_unique<LineFacts>();
    ConvertSourceLineWithFacts(S(c.input), *facts);
    EXPECT_EQ(std::string(facts->Unbounded()), c.unbounded);
    EXPECT_EQ(DescribeReferences(*facts, c.input), c.references);
    if (c.input.find('\t') == std::string::npos) {
      uint8_t out[kUnboundedLineRoom];
      const int n = ConvertLineUnbounded(reinterpret_cast<const uint8_t*>(c.input.data()),
                                         static_cast<int>(c.input.size()), out);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), c.unbounded);
    }
  }
}

// The origin of each output byte as one character: its input index (0-9, then a-z), "-" for a
// byte that stands for none.
std::string Origins(const LineFacts& facts) {
  std::string out;
  for (int i = 0; i < facts.unbounded_length; ++i) {
    const int from = facts.origin[i];
    out += from == kInsertedByte ? '-'
           : from < 10           ? static_cast<char>('0' + from)
                                 : static_cast<char>('a' + from - 10);
  }
  return out;
}

TEST(LineFactsTest, EachOutputByteMapsToTheInputByteItStandsFor) {
  struct Case {
    std::string input;
    std::string output;
    std::string origins;
  };
  const Case cases[] = {
      {":a(b", ".topic aOBrb", "000000012223"},         // ".topic " for ":", a code per byte
      {"%h:", "{h\xF7:Color_2}", "012---------"},       // the colour stands for nothing
      {"\tx", "        x", "000000001"},                // a tab's blanks
      {"~a b~", "{a b:a_b}", "0123-1234"},              // the ":" before a name is inserted
      {"x~a(~y", "x{a(:aOBr}y", "0123-233345"},         // the name's codes, then the rest
      {":a\tb", ".topic a______b", "000000012222223"},  // expanded first, then encoded
      {"@{}~~", " \xF3\xF2~~", "01234"},                // one byte for one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto facts = std::make_unique<LineFacts>();
    ConvertSourceLineWithFacts(S(c.input), *facts);
    EXPECT_EQ(std::string(facts->Unbounded()), c.output);
    EXPECT_EQ(Origins(*facts), c.origins);
  }
}

TEST(LineFactsTest, KindsNamesLoneTildeAndTabLoss) {
  auto facts = std::make_unique<LineFacts>();
  ConvertSourceLineWithFacts(S(":a b::c"), *facts);
  EXPECT_EQ(facts->kind, LineKind::kTopic);
  ASSERT_EQ(facts->topic_name_count, 2);  // the empty part between the colons is no name
  EXPECT_EQ(facts->UnboundedText(facts->topic_names[0].text), "a_b");
  EXPECT_EQ(facts->topic_names[0].source.start, 1);
  EXPECT_EQ(facts->topic_names[0].source.length, 3);
  EXPECT_EQ(facts->UnboundedText(facts->topic_names[1].text), "c");
  EXPECT_EQ(facts->topic_names[1].source.start, 6);
  EXPECT_EQ(facts->topic_names[1].source.length, 1);

  // The most names a line can hold, every one of them in the unbounded line.
  std::string many = ":";
  for (int i = 0; i < kMaxTopicNames; ++i) many += "n:";
  ConvertSourceLineWithFacts(S(many), *facts);
  ASSERT_EQ(facts->topic_name_count, kMaxTopicNames);
  EXPECT_EQ(facts->UnboundedText(facts->topic_names[kMaxTopicNames - 1].text), "n");
  EXPECT_EQ(facts->topic_names[kMaxTopicNames - 1].source.start, 253);

  ConvertSourceLineWithFacts(S("%Title"), *facts);
  EXPECT_EQ(facts->kind, LineKind::kHeading);
  EXPECT_EQ(facts->topic_name_count, 0);

  ConvertSourceLineWithFacts(S("~a~ b~ c"), *facts);
  EXPECT_EQ(facts->kind, LineKind::kText);
  EXPECT_EQ(facts->all_reference_count, 1);
  EXPECT_EQ(facts->lone_tilde, 5);

  // A tab at column 248 would stop at 256: it ends the line, and the two bytes after it go.
  ConvertSourceLineWithFacts(S(Rep(248, 'x') + "\tab"), *facts);
  EXPECT_EQ(facts->tab_loss, TabLoss::kEndsLine);
  EXPECT_EQ(facts->tab_column, 249);
  EXPECT_EQ(facts->tab_lost, 2);
  EXPECT_EQ(facts->lone_tilde, -1);
}

}  // namespace
}  // namespace tv2bk
