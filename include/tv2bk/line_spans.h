// SPDX-License-Identifier: MIT
// A converted line as spans for a display: what each run of its bytes is (topic name, heading,
// reference and its target, a byte a rule replaced, a lone tilde, what the limit cut off) and the
// input columns it comes from, read off the analysis. Fixed storage only, no heap.
#ifndef TV2BK_LINE_SPANS_H_
#define TV2BK_LINE_SPANS_H_

#include <cstdint>

#include "tv2bk/line_analysis.h"

namespace tv2bk {

enum class SpanKind : uint8_t {
  kPlain,      // text as the input has it
  kTopicMark,  // ".topic " and the "," between a topic line's names
  kTopicName,  // a name the topic line defines
  kHeading,    // a heading, "{" to "}"
  kReference,  // a reference, "{" to "}", but for its target
  kTarget,     // the part of a reference that names its topic: after its last ":", or all of it
  kReplaced,   // one byte a rule wrote in place of another ("@", "^", "{", "}", ":", "%")
  kLoneTilde,  // a "~" left as text: it opens nothing, or the limit cut off its partner
  kCut,        // bytes the 255-character limit cut off the end
};

// Every span is non-empty, so a line has at most as many as its unbounded length.
inline constexpr int kMaxLineSpans = kUnboundedLineRoom;

struct LineSpan {
  SpanKind kind;
  // For kReplaced and kCut: the kind the bytes would have otherwise (kPlain, kTopicName,
  // kHeading, kReference, kTarget, ...); else `kind` again.
  SpanKind within;
  TextSpan text;    // in the unbounded line; below 255 the same bytes as the command's line
  TextSpan source;  // in the input piece, from the first byte the span stands for to the last;
                    // empty, at the piece's end, for bytes that stand for none (":Color_2}")
  // Of a reference's bytes (kReference, kTarget, and kReplaced or kCut within them): the
  // target of the reference, in the unbounded line; else empty.
  TextSpan target;
};

// The spans of `analysis`'s line, left to right, covering its unbounded line; gives how many.
// `spans` has room for kMaxLineSpans. Adjacent bytes share a span when they have the same
// kind and belong to the same name or reference; each replaced byte is a span of its own.
int LineSpans(const LineAnalysis& analysis, LineSpan* spans);

}  // namespace tv2bk

#endif  // TV2BK_LINE_SPANS_H_
