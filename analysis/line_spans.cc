// SPDX-License-Identifier: MIT
#include "tv2bk/line_spans.h"

#include "markup/markup_rules.h"

namespace tv2bk {
namespace {

constexpr int16_t kNoGroup = -1;

struct ByteRoles {
  SpanKind role[kUnboundedLineRoom];
  int16_t group[kUnboundedLineRoom];  // the name or reference a byte belongs to

  void Mark(int from, int to, SpanKind kind, int16_t g) {
    for (int i = from; i < to; ++i) {
      role[i] = kind;
      group[i] = g;
    }
  }
};

// What each byte of the unbounded line is, before replaced and cut bytes are told apart.
void MarkRoles(const LineAnalysis& a, ByteRoles& roles) {
  const int length = a.unbounded_length;
  const int kept = a.converted.length;
  switch (a.kind) {
    case LineKind::kTopic:
      // Past ".topic " every byte is a name's or a separator.
      roles.Mark(0, length, SpanKind::kTopicMark, kNoGroup);
      for (int i = 0; i < a.topic_name_count; ++i) {
        const TextSpan name = a.topic_names[i].text;
        roles.Mark(name.start, name.start + name.length, SpanKind::kTopicName,
                   static_cast<int16_t>(i));
      }
      return;
    case LineKind::kHeading:
      roles.Mark(0, length, SpanKind::kHeading, kNoGroup);
      return;
    case LineKind::kText:
      break;
  }
  roles.Mark(0, length, SpanKind::kPlain, kNoGroup);
  for (int i = 0; i < a.all_reference_count; ++i) {
    const ReferenceFacts& ref = a.all_references[i];
    const auto g = static_cast<int16_t>(i);
    roles.Mark(ref.open, ref.close + 1, SpanKind::kReference, g);
    roles.Mark(ref.target.start, ref.target.start + ref.target.length, SpanKind::kTarget, g);
    if (!ref.keeps_open && ref.open < kept) {
      // The command's line has no pair here: its "~" stays, and the text up to the cut is text.
      roles.Mark(ref.open, kept, SpanKind::kPlain, kNoGroup);
      roles.Mark(ref.open, ref.open + 1, SpanKind::kLoneTilde, kNoGroup);
    }
  }
  if (a.lone_tilde >= 0) roles.Mark(a.lone_tilde, a.lone_tilde + 1, SpanKind::kLoneTilde, kNoGroup);
}

}  // namespace

int LineSpans(const LineAnalysis& a, LineSpan* spans) {
  ByteRoles roles;
  MarkRoles(a, roles);
  const int length = a.unbounded_length;
  const int kept = a.converted.length;
  int count = 0;
  for (int i = 0; i < length; ++i) {
    const SpanKind role = roles.role[i];
    const uint8_t from = a.origin[i];
    SpanKind kind = role;
    if (i >= kept) {
      kind = SpanKind::kCut;
    } else if (from != kInsertedByte &&
               rules::IsReplacedByte(a.input.chars[from], a.unbounded[i])) {
      kind = SpanKind::kReplaced;
    }
    LineSpan* last = count > 0 ? &spans[count - 1] : nullptr;
    const bool joins = last != nullptr && kind != SpanKind::kReplaced && last->kind == kind &&
                       last->within == role && roles.group[i - 1] == roles.group[i];
    if (!joins) {
      const bool of_reference = role == SpanKind::kReference || role == SpanKind::kTarget;
      const TextSpan target =
          of_reference ? a.all_references[roles.group[i]].target : TextSpan{0, 0};
      spans[count++] = {kind, role, {static_cast<uint16_t>(i), 0}, {a.input.length, 0}, target};
      last = &spans[count - 1];
    }
    ++last->text.length;
    if (from == kInsertedByte) continue;
    // From the first input byte the span stands for to the last.
    if (last->source.length == 0) {
      last->source = {from, 1};
      continue;
    }
    const int first = from < last->source.start ? from : last->source.start;
    const int end = from + 1 > last->source.start + last->source.length
                        ? from + 1
                        : last->source.start + last->source.length;
    last->source = {static_cast<uint16_t>(first), static_cast<uint16_t>(end - first)};
  }
  return count;
}

}  // namespace tv2bk
