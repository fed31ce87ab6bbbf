// SPDX-License-Identifier: MIT
#include "web/wasm/line_spans.h"

#include <cstring>

#include "tv2bk/line_spans.h"

namespace tv2bk::web {
namespace {

// The page's class of a span of the library's kind.
SpanClass ClassOf(SpanKind kind) {
  switch (kind) {
    case SpanKind::kTopicMark:
      return SpanClass::kTopic;
    case SpanKind::kTopicName:
      return SpanClass::kName;
    case SpanKind::kHeading:
      return SpanClass::kHeading;
    case SpanKind::kReference:
      return SpanClass::kReference;
    case SpanKind::kTarget:
      return SpanClass::kTarget;
    case SpanKind::kLoneTilde:
      return SpanClass::kLoneTilde;
    case SpanKind::kCut:
      return SpanClass::kLost;
    case SpanKind::kPlain:
    case SpanKind::kReplaced:
      break;
  }
  return SpanClass::kPlain;
}

// Each byte's class and reference, before they are written out as runs.
struct ByteClasses {
  uint8_t cls[kShortStringCapacity];
  uint8_t ref[kShortStringCapacity];

  void Fill(int from, int to, uint8_t c, uint8_t r) {
    if (to <= from) return;
    std::memset(cls + from, c, to - from);
    std::memset(ref + from, r, to - from);
  }
};

// The references the spans belong to, numbered in the order their targets first come.
struct References {
  int count = 0;
  TextSpan targets[kMaxLineReferences];

  uint8_t Of(const LineSpan& span) {
    if (span.target.length == 0 && span.within != SpanKind::kReference &&
        span.within != SpanKind::kTarget) {
      return kNoReference;
    }
    for (int r = 0; r < count; ++r) {
      if (targets[r].start == span.target.start) return static_cast<uint8_t>(r);
    }
    targets[count] = span.target;
    return static_cast<uint8_t>(count++);
  }
};

// A span's class with the flag of a replaced byte, and its reference.
void Classify(const LineSpan& span, References& refs, uint8_t& cls, uint8_t& ref) {
  const bool replaced = span.kind == SpanKind::kReplaced;
  cls = static_cast<uint8_t>(ClassOf(replaced ? span.within : span.kind));
  if (replaced) cls |= kReplacedFlag;
  ref = refs.Of(span);
}

// Writes the runs of `classes` over `length` bytes, plain runs left out; returns their count.
int WriteRuns(const ByteClasses& classes, int length, uint8_t*& at) {
  int count = 0;
  int i = 0;
  while (i < length) {
    int j = i + 1;
    while (j < length && classes.cls[j] == classes.cls[i] && classes.ref[j] == classes.ref[i]) ++j;
    if (classes.cls[i] != static_cast<uint8_t>(SpanClass::kPlain)) {
      *at++ = static_cast<uint8_t>(i);
      *at++ = static_cast<uint8_t>(j);
      *at++ = classes.cls[i];
      *at++ = classes.ref[i];
      ++count;
    }
    i = j;
  }
  return count;
}

// The source text of the reference whose target is `target`, or an empty span at kNoText.
TextSpan ReferenceText(const LineAnalysis& facts, TextSpan target) {
  for (int i = 0; i < facts.reference_count; ++i) {
    if (facts.references[i].target.start == target.start) return facts.references[i].text;
  }
  return TextSpan{kNoText, 0};
}

LineSpan line_spans[kMaxLineSpans];  // large: kept static

}  // namespace

int WriteSpanRecord(const LineAnalysis& facts, uint8_t* out) {
  const int count = LineSpans(facts, line_spans);
  References refs;
  ByteClasses output;
  ByteClasses source;
  const uint8_t plain = static_cast<uint8_t>(SpanClass::kPlain);
  const int kept = facts.converted.length;
  output.Fill(0, kept, plain, kNoReference);
  source.Fill(0, facts.input.length, plain, kNoReference);
  // A source byte takes the class of the first span it stands for; what the limit cut off
  // (bytes of kLost) takes only bytes nothing kept stands for.
  bool taken[kShortStringCapacity] = {};
  for (int pass = 0; pass < 2; ++pass) {
    for (int s = 0; s < count; ++s) {
      const LineSpan& span = line_spans[s];
      if ((span.kind == SpanKind::kCut) != (pass == 1)) continue;
      uint8_t cls;
      uint8_t ref;
      Classify(span, refs, cls, ref);
      if (pass == 0) {
        const int end = span.text.start + span.text.length;
        output.Fill(span.text.start, end < kept ? end : kept, cls, ref);
      }
      // The target of a reference comes from its text, which is the reference in the source.
      const uint8_t source_cls =
          (cls & ~kReplacedFlag) == static_cast<uint8_t>(SpanClass::kTarget)
              ? static_cast<uint8_t>(static_cast<uint8_t>(SpanClass::kReference) |
                                     (cls & kReplacedFlag))
              : cls;
      for (int b = span.source.start; b < span.source.start + span.source.length; ++b) {
        if (taken[b]) continue;
        taken[b] = true;
        source.cls[b] = source_cls;
        source.ref[b] = ref;
      }
    }
  }
  // A tab that would reach past the last stop is dropped with what follows it; when tabs filled
  // the line, what follows the last of them is.
  int lost = facts.tab_lost;
  if (facts.tab_loss == TabLoss::kEndsLine) ++lost;
  if (facts.tab_loss != TabLoss::kNone) {
    source.Fill(facts.input.length - lost, facts.input.length,
                static_cast<uint8_t>(SpanClass::kLost), kNoReference);
  }

  uint8_t* at = out + kSpanRecordHead;
  const int source_spans = WriteRuns(source, facts.input.length, at);
  const int output_spans = WriteRuns(output, kept, at);
  for (int r = 0; r < refs.count; ++r) {
    const TextSpan target = refs.targets[r];
    *at++ = static_cast<uint8_t>(target.length & 0xff);
    *at++ = static_cast<uint8_t>(target.length >> 8);
    std::memcpy(at, facts.unbounded + target.start, target.length);
    at += target.length;
    const TextSpan text = ReferenceText(facts, target);
    *at++ = static_cast<uint8_t>(text.start);
    *at++ = static_cast<uint8_t>(text.start + text.length);
  }
  out[0] = static_cast<uint8_t>(facts.kind);
  out[1] = static_cast<uint8_t>(facts.cut & 0xff);
  out[2] = static_cast<uint8_t>(facts.cut >> 8);
  out[3] = static_cast<uint8_t>(source_spans);
  out[4] = static_cast<uint8_t>(output_spans);
  out[5] = static_cast<uint8_t>(refs.count);
  // The tilde's column counts from 1: it is where the text after the tilde starts.
  out[6] = facts.has_lone_tilde ? facts.lone_tilde_column : kNoText;
  return static_cast<int>(at - out);
}

}  // namespace tv2bk::web
