// SPDX-License-Identifier: MIT
#include "tv2bk/line_spans.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/test_strings.h"
#include "tv2bk/line_analysis.h"

namespace tv2bk {
namespace {

const char* KindName(SpanKind kind) {
  switch (kind) {
    case SpanKind::kPlain:
      return "plain";
    case SpanKind::kTopicMark:
      return "mark";
    case SpanKind::kTopicName:
      return "name";
    case SpanKind::kHeading:
      return "heading";
    case SpanKind::kReference:
      return "ref";
    case SpanKind::kTarget:
      return "target";
    case SpanKind::kReplaced:
      return "repl";
    case SpanKind::kLoneTilde:
      return "lone";
    case SpanKind::kCut:
      return "cut";
  }
  return "?";
}

// Each span as kind[/within] "bytes" source-start:length [->target], the bytes as the command's
// line has them below 255 and as the unbounded line goes on past it; long runs of "x" shortened.
std::string Describe(const LineAnalysis& a) {
  auto spans = std::make_unique<LineSpan[]>(kMaxLineSpans);
  const int count = LineSpans(a, spans.get());
  std::string out;
  int covered = 0;
  for (int i = 0; i < count; ++i) {
    const LineSpan& span = spans[i];
    EXPECT_EQ(span.text.start, covered) << "spans must cover the line in order";
    covered = span.text.start + span.text.length;
    std::string text;
    for (int k = span.text.start; k < covered; ++k) {
      text += static_cast<char>(k < a.converted.length ? a.converted.chars[k] : a.unbounded[k]);
    }
    if (text.size() > 8 && text.find_first_not_of('x') == std::string::npos) {
      text = "x*" + std::to_string(text.size());
    }
    if (!out.empty()) out += " | ";
    out += KindName(span.kind);
    if (span.within != span.kind) out += std::string("/") + KindName(span.within);
    out += " \"" + text + "\" " + std::to_string(span.source.start) + ":" +
           std::to_string(span.source.length);
    if (span.target.length > 0) out += " ->" + std::string(a.UnboundedText(span.target));
  }
  EXPECT_EQ(covered, a.unbounded_length);
  return out;
}

TEST(LineSpansTest, Table) {
  struct Case {
    std::string input;
    std::string spans;
  };
  const Case cases[] = {
      {":a b:c", "mark \".topic \" 0:1 | name \"a_b\" 1:3 | mark \",\" 4:1 | name \"c\" 5:1"},
      {"%Head: x",
       "heading \"{Head\" 0:5 | repl/heading \"\xF7\" 5:1 | heading \" x:Color_2}\" 6:2"},
      // A reference whose name changes: the target is the encoded name.
      {"See ~a b~ now",
       "plain \"See \" 0:4 | ref \"{a b:\" 4:4 ->a_b | target \"a_b\" 5:3 ->a_b | "
       "ref \"}\" 8:1 ->a_b | plain \" now\" 9:4"},
      // The cut takes the name and the "}".
      {Rep(250, 'x').append("~a b~"),
       "plain \"x*250\" 0:250 | ref \"{a b:\" 250:4 ->a_b | cut/target \"a_b\" 251:3 ->a_b | "
       "cut/ref \"}\" 254:1 ->a_b"},
      // The cut takes the second reference's closing "~": its opening one stays as text.
      {Rep(244, 'x').append("~a b~~c~"),
       "plain \"x*244\" 0:244 | ref \"{a b:\" 244:4 ->a_b | target \"a_b\" 245:3 ->a_b | "
       "ref \"}\" 248:1 ->a_b | lone \"~\" 249:1 | plain \"c\" 250:1 | cut/ref \"}\" 251:1 ->c"},
      {"@x{y}",
       "repl/plain \" \" 0:1 | plain \"x\" 1:1 | repl/plain \"\xF3\" 2:1 | plain \"y\" 3:1 | "
       "repl/plain \"\xF2\" 4:1"},
      {"~a~ b~\tz",
       "ref \"{\" 0:1 ->a | target \"a\" 1:1 ->a | ref \"}\" 2:1 ->a | plain \" b\" 3:2 | "
       "lone \"~\" 5:1 | plain \"  z\" 6:2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto analysis = std::make_unique<LineAnalysis>();
    AnalyzeLine(S(c.input), *analysis);
    EXPECT_EQ(Describe(*analysis), c.spans);
  }
}

}  // namespace
}  // namespace tv2bk
