// SPDX-License-Identifier: MIT
// Fuzz target: one line through the pipeline the run applies to every line it reads,
// ConvertSourceLine, checked against its two steps taken apart (ExpandTabs, then ConvertLine),
// and against the same rules without the limit, with and without facts: an unbounded line that
// fits in 255 characters is the bounded one, a longer one is what the bounded one cuts, and every
// fact is what a plain model of the rules finds. The input is the line (its first 255 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/line_facts.h"
#include "tv2bk/short_string.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

// The line lives alone in a heap block of exactly its size: a byte written past the 255th
// character is an overflow that AddressSanitizer reports. Its length is a byte, so that is how
// "more than 255 characters" would show.
std::unique_ptr<ShortString> ConvertAsTheRunDoes(std::string_view text) {
  auto line = std::make_unique<ShortString>(ShortString::From(text));
  ConvertSourceLine(*line);
  return line;
}

// The same line through the two steps one after the other, with no scan shared between them.
std::unique_ptr<ShortString> ConvertStepByStep(std::string_view text) {
  auto line = std::make_unique<ShortString>(ShortString::From(text));
  const ShortString expanded = ExpandTabs(*line, kTabWidth);
  fuzz::Check(std::memchr(expanded.chars, kTabChar, expanded.length) == nullptr,
              "a tab survived the expansion");
  AssignBounded(*line, expanded, kShortStringCapacity);
  ConvertLine(*line);
  return line;
}

// The rules once more as the plain string edits they are, without the limit, on bytes that
// carry the index of the input byte they stand for: the model the facts are checked against.
// It shares nothing with the engine (no name table, no scan, no policy), so a fact the engine
// notes wrongly shows as a difference.
namespace model {

struct Text {
  std::string bytes;
  std::string origin;  // per byte, the input index as a char, kInsertedByte for none

  void Append(char c, uint8_t from) {
    bytes += c;
    origin += static_cast<char>(from);
  }
  void Append(std::string_view added) {
    for (const char c : added) Append(c, kInsertedByte);
  }
  uint8_t From(size_t i) const { return static_cast<uint8_t>(origin[i]); }
};

// ReplaceAll of `pattern` by `with`, which does not hold it: each replacement byte stands for
// the byte it replaced. True if there was one.
bool Replace(Text& text, char pattern, std::string_view with) {
  Text out;
  bool replaced = false;
  for (size_t i = 0; i < text.bytes.size(); ++i) {
    if (text.bytes[i] != pattern) {
      out.Append(text.bytes[i], text.From(i));
      continue;
    }
    for (const char c : with) out.Append(c, text.From(i));
    replaced = true;
  }
  text = out;
  return replaced;
}

struct Rule {
  char pattern;
  std::string_view with;
};
constexpr Rule kTopicRules[] = {{',', "_"},  {' ', "_"},  {'-', "__"},  {':', ","},  {'.', "Pt"},
                                {'*', "St"}, {'?', "Qw"}, {'(', "OBr"}, {')', "CBr"}};
constexpr Rule kNameRules[] = {{')', "CBr"}, {'(', "OBr"}, {'?', "Qw"}, {'*', "St"},
                               {'.', "Pt"},  {'-', "__"},  {' ', "_"},  {',', "_"}};

struct Line {
  Text text;
  LineKind kind = LineKind::kText;
  TabLoss tab_loss = TabLoss::kNone;
  int tab_column = 0;
  int tab_lost = 0;
  int lone_tilde = -1;
  std::vector<ReferenceFacts> references;
  std::vector<TopicNameFacts> names;
};

// Stops every 8 columns below 256; the line holds 255 columns at most.
void Expand(const ShortString& piece, Line& line) {
  int last_tab = -1;
  for (int i = 0; i < piece.length; ++i) {
    const int col = static_cast<int>(line.text.bytes.size());
    if (col == kShortStringCapacity) {
      line.tab_loss = TabLoss::kPushesPast;
      line.tab_column = last_tab + 1;
      line.tab_lost = piece.length - i;
      return;
    }
    if (piece.chars[i] != '\t') {
      line.text.Append(static_cast<char>(piece.chars[i]), static_cast<uint8_t>(i));
      continue;
    }
    const int stop = (col / 8 + 1) * 8;
    if (stop > kShortStringCapacity) {
      line.tab_loss = TabLoss::kEndsLine;
      line.tab_column = i + 1;
      line.tab_lost = piece.length - i - 1;
      return;
    }
    for (int c = col; c < stop; ++c) line.text.Append(' ', static_cast<uint8_t>(i));
    last_tab = i;
  }
}

void Topic(Line& line) {
  Text name;
  for (size_t i = 1; i < line.text.bytes.size(); ++i)
    name.Append(line.text.bytes[i], line.text.From(i));
  for (const Rule& rule : kTopicRules) Replace(name, rule.pattern, rule.with);
  const uint8_t colon = line.text.From(0);
  line.text = {};
  for (const char c : std::string_view(".topic ")) line.text.Append(c, colon);
  for (size_t i = 0; i < name.bytes.size(); ++i) line.text.Append(name.bytes[i], name.From(i));
  line.kind = LineKind::kTopic;
  const std::string& bytes = line.text.bytes;
  for (size_t start = 7; start <= bytes.size();) {
    const size_t end = std::min(bytes.find(',', start), bytes.size());
    if (end > start) {
      const uint8_t first = line.text.From(start);
      line.names.push_back({{static_cast<uint16_t>(start), static_cast<uint16_t>(end - start)},
                            {first, static_cast<uint16_t>(line.text.From(end - 1) + 1 - first)}});
    }
    start = end + 1;
  }
}

void References(Line& line) {
  std::string& bytes = line.text.bytes;
  for (size_t from = 0;;) {
    const size_t p = bytes.find('~', from);
    if (p == std::string::npos) return;
    const size_t q = bytes.find('~', p + 1);
    if (q == std::string::npos) {
      line.lone_tilde = static_cast<int>(p);
      return;
    }
    if (q == p + 1) {
      from = q + 1;
      continue;
    }
    Text name;
    for (size_t i = p + 1; i < q; ++i) name.Append(bytes[i], line.text.From(i));
    Replace(name, ':', "\xF7");
    bool changed = false;
    for (const Rule& rule : kNameRules) changed = Replace(name, rule.pattern, rule.with) || changed;
    bytes[p] = '{';
    bytes[q] = '}';
    size_t close = q;
    if (changed) {
      Text added;
      added.Append(":");
      for (size_t i = 0; i < name.bytes.size(); ++i) added.Append(name.bytes[i], name.From(i));
      bytes.insert(q, added.bytes);
      line.text.origin.insert(q, added.origin);
      close = q + added.bytes.size();
    }
    const size_t colon = bytes.rfind(':', close);
    const size_t target = colon != std::string::npos && colon > p ? colon + 1 : p + 1;
    const uint8_t open_in = line.text.From(p);
    const uint8_t close_in = line.text.From(close);
    line.references.push_back(
        {open_in,
         close_in,
         static_cast<uint16_t>(p),
         static_cast<uint16_t>(close),
         {static_cast<uint16_t>(open_in + 1), static_cast<uint16_t>(close_in - open_in - 1)},
         {static_cast<uint16_t>(target), static_cast<uint16_t>(close - target)},
         q < kShortStringCapacity,
         close < kShortStringCapacity});
    from = close + 1;
  }
}

Line Convert(const ShortString& piece) {
  Line line;
  Expand(piece, line);
  Replace(line.text, '@', " ");
  Replace(line.text, '^', " ");
  Replace(line.text, '{', "\xF3");
  Replace(line.text, '}', "\xF2");
  const std::string& bytes = line.text.bytes;
  if (!bytes.empty() && bytes[0] == '%') {
    if (bytes.find('~') == std::string::npos) {
      Replace(line.text, '%', "{");
      Replace(line.text, ':', "\xF7");
      line.text.Append(":Color_2}");
      line.kind = LineKind::kHeading;
      return line;
    }
    Replace(line.text, '%', " ");
  } else if (!bytes.empty() && bytes[0] == ':') {
    Topic(line);
    return line;
  }
  References(line);
  return line;
}

}  // namespace model

bool SameSpan(TextSpan a, TextSpan b) {
  return a.start == b.start && a.length == b.length;
}

bool SameReference(const ReferenceFacts& a, const ReferenceFacts& b) {
  return a.open_column == b.open_column && a.close_column == b.close_column && a.open == b.open &&
         a.close == b.close && SameSpan(a.text, b.text) && SameSpan(a.target, b.target) &&
         a.keeps_open == b.keeps_open && a.keeps_close == b.keeps_close;
}

// The facts against the model, and what they say the command's line keeps against that line.
void CheckFacts(const ShortString& piece, const LineFacts& facts, const ShortString& bounded) {
  using fuzz::Check;
  const model::Line expected = model::Convert(piece);
  Check(facts.Unbounded() == expected.text.bytes, "the unbounded line is not the model's");
  Check(std::memcmp(facts.origin, expected.text.origin.data(), facts.unbounded_length) == 0,
        "an origin is not the model's");
  Check(facts.kind == expected.kind, "the kind is not the model's");
  Check(facts.tab_loss == expected.tab_loss && facts.tab_column == expected.tab_column &&
            facts.tab_lost == expected.tab_lost,
        "the tab loss is not the model's");
  Check(facts.lone_tilde == expected.lone_tilde, "the lone tilde is not the model's");
  Check(facts.all_reference_count == static_cast<int>(expected.references.size()),
        "the number of references is not the model's");
  for (int i = 0; i < facts.all_reference_count; ++i) {
    Check(SameReference(facts.all_references[i], expected.references[i]),
          "a reference is not the model's");
  }
  Check(facts.topic_name_count == static_cast<int>(expected.names.size()),
        "the number of topic names is not the model's");
  for (int i = 0; i < facts.topic_name_count; ++i) {
    const TopicNameFacts& name = facts.topic_names[i];
    Check(SameSpan(name.text, expected.names[i].text) &&
              SameSpan(name.source, expected.names[i].source),
          "a topic name is not the model's");
  }
  // The command's line is the unbounded one cut at 255, but where a reference lost its closing
  // "~" to the cut: its "{" is the "~" left as text. The kept flags say which braces it holds.
  std::string kept(facts.Unbounded().substr(0, bounded.length));
  Check(bounded.length == std::min(facts.unbounded_length, kShortStringCapacity),
        "the bounded line is not the unbounded one cut at 255");
  for (int i = 0; i < facts.all_reference_count; ++i) {
    const ReferenceFacts& ref = facts.all_references[i];
    if (!ref.keeps_open && ref.open < bounded.length) kept[ref.open] = '~';
    Check(ref.keeps_open == (ref.open < bounded.length && bounded.chars[ref.open] == '{'),
          "keeps_open does not say whether the command's line holds the \"{\"");
    Check(ref.keeps_close == (ref.close < bounded.length && bounded.chars[ref.close] == '}'),
          "keeps_close does not say whether the command's line holds the \"}\"");
  }
  Check(kept == bounded.View(), "the bounded line is not the cut unbounded one");
}

// The unbounded conversions of `text`, checked against each other and against `bounded`, its
// bounded conversion. Each buffer is a heap block of exactly its room.
void CheckUnbounded(std::string_view text, const ShortString& bounded) {
  using fuzz::Check;
  const ShortString piece = ShortString::From(text);
  auto out = std::make_unique<uint8_t[]>(kUnboundedLineRoom);
  const int length = ConvertSourceLineUnbounded(piece, out.get());
  const std::string_view unbounded(reinterpret_cast<const char*>(out.get()), length);
  Check(length >= bounded.length, "the unbounded line is shorter than the bounded one");
  if (length <= kShortStringCapacity) {
    Check(unbounded == bounded.View(), "an unbounded line that fits is not the bounded one");
  }
  auto facts = std::make_unique<LineFacts>();
  ConvertSourceLineWithFacts(piece, *facts);
  Check(facts->Unbounded() == unbounded, "with facts the unbounded line differs");
  CheckFacts(piece, *facts, bounded);
  // A line without tabs goes through the other entry the same.
  if (std::memchr(piece.chars, kTabChar, piece.length) == nullptr) {
    const int n = ConvertLineUnbounded(piece.chars, piece.length, out.get());
    Check(std::string_view(reinterpret_cast<const char*>(out.get()), n) == facts->Unbounded(),
          "ConvertLineUnbounded differs from ConvertSourceLineUnbounded");
  }
}

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tv2bk::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = tv2bk::ConvertAsTheRunDoes(text);
  const auto second = tv2bk::ConvertAsTheRunDoes(text);
  Check(first->View() == second->View(), "the same line converted twice differs");
  Check(first->View() == tv2bk::ConvertStepByStep(text)->View(),
        "the pipeline differs from its steps taken apart");
  tv2bk::CheckUnbounded(text, *first);
  // "@" and "^" become blanks before any other rule runs, and no rule writes either of them.
  Check(first->View().find_first_of("@^") == std::string_view::npos, "an @ or ^ survived");
  return 0;
}
