// SPDX-License-Identifier: MIT
#include "web/wasm/line_spans.h"

#include <cstring>

#include "markup/markup_rules.h"
#include "markup/markup_scan.h"
#include "tv2bk/convert_line.h"

namespace tv2bk::web {
namespace {

// Each byte's class and reference, before they are written out as runs.
struct ByteClasses {
  uint8_t cls[kShortStringCapacity];
  uint8_t ref[kShortStringCapacity];

  void Fill(int from, int to, SpanClass c, uint8_t r = kNoReference) {
    if (to <= from) return;
    std::memset(cls + from, static_cast<uint8_t>(c), to - from);
    std::memset(ref + from, r, to - from);
  }
};

// The first `c` in bytes [from, length), or null.
const uint8_t* Find(const uint8_t* bytes, int from, int length, uint8_t c) {
  if (from >= length) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(bytes + from, c, length - from));
}

bool ReplacedInSource(uint8_t b) {
  return b == kAtChar || b == kCaretChar || b == kOpenBraceChar || b == kCloseBraceChar;
}

bool ReplacedInOutput(uint8_t b) {
  return b == kLiteralOpenBrace || b == kLiteralCloseBrace || b == kLiteralColon;
}

// `markup` is what MarkupIn finds in the piece: the scans for tildes and replaced bytes are
// made only where there are some.
void ClassifySource(const LineAnalysis& facts, unsigned markup, ByteClasses& out) {
  const int length = facts.input.length;
  const uint8_t* bytes = facts.input.chars;
  switch (facts.kind) {
    case LineKind::kTopic:
      out.Fill(0, length, SpanClass::kTopic);
      break;
    case LineKind::kHeading:
      out.Fill(0, length, SpanClass::kHeading);
      break;
    case LineKind::kText:
      out.Fill(0, length, SpanClass::kPlain);
      if ((markup & kHasTilde) != 0) {
        for (const uint8_t* t = Find(bytes, 0, length, kTildeChar); t != nullptr;
             t = Find(bytes, static_cast<int>(t - bytes) + 1, length, kTildeChar)) {
          out.cls[t - bytes] = static_cast<uint8_t>(SpanClass::kTilde);
        }
      }
      for (int r = 0; r < facts.reference_count; ++r) {
        const LineReference& ref = facts.references[r];
        out.Fill(ref.column - 1, ref.column + ref.text.length + 1, SpanClass::kReference,
                 static_cast<uint8_t>(r));
      }
      if (facts.has_lone_tilde) {
        out.cls[facts.lone_tilde_column - 1] = static_cast<uint8_t>(SpanClass::kLoneTilde);
      }
      break;
  }
  if ((markup & (kHasAtOrCaret | kHasBrace)) != 0) {
    for (int i = 0; i < length; ++i) {
      if (ReplacedInSource(bytes[i])) out.cls[i] |= kReplacedFlag;
    }
  }
  // A tab that would reach past the last stop is dropped with what follows it; when tabs filled
  // the line, what follows the last of them is.
  int lost = facts.tab_lost;
  if (facts.tab_loss == TabLoss::kEndsLine) ++lost;
  if (facts.tab_loss != TabLoss::kNone) out.Fill(length - lost, length, SpanClass::kLost);
}

// The output as the help compiler reads it: in a text line every "{" opens a reference (the
// input's own braces became literal bytes), in the order of the analysis's references; its
// name is what follows the last ":" before its "}", which the cut may have removed.
void ClassifyOutput(const LineAnalysis& facts, unsigned markup, ByteClasses& out) {
  const int length = facts.converted.length;
  const uint8_t* bytes = facts.converted.chars;
  switch (facts.kind) {
    case LineKind::kTopic:
      out.Fill(0, length, SpanClass::kTopic);
      for (int n = 0; n < facts.name_count; ++n) {
        out.Fill(facts.names[n].start, facts.names[n].start + facts.names[n].length,
                 SpanClass::kName);
      }
      break;
    case LineKind::kHeading:
      out.Fill(0, length, SpanClass::kHeading);
      break;
    case LineKind::kText: {
      out.Fill(0, length, SpanClass::kPlain);
      if (facts.reference_count == 0) break;
      int r = 0;
      for (const uint8_t* open = Find(bytes, 0, length, rules::kOpenBraceText); open != nullptr;
           ++r) {
        const int p = static_cast<int>(open - bytes);
        const uint8_t* brace = Find(bytes, p + 1, length, rules::kCloseBraceText);
        const int close = brace == nullptr ? length : static_cast<int>(brace - bytes);
        int colon = -1;
        for (int i = close - 1; i > p; --i) {
          if (bytes[i] == rules::kColonChar) {
            colon = i;
            break;
          }
        }
        const uint8_t ref = r < facts.reference_count ? static_cast<uint8_t>(r) : kNoReference;
        const int end = close < length ? close + 1 : length;
        out.Fill(p, end, SpanClass::kReference, ref);
        if (colon >= 0) out.Fill(colon + 1, close, SpanClass::kTarget, ref);
        open = Find(bytes, end, length, rules::kOpenBraceText);
      }
      break;
    }
  }
  // The literal bytes come from the input's braces and colons.
  if ((markup & kHasBrace) != 0 ||
      Find(facts.input.chars, 0, facts.input.length, rules::kColonChar) != nullptr) {
    for (int i = 0; i < length; ++i) {
      if (ReplacedInOutput(bytes[i])) out.cls[i] |= kReplacedFlag;
    }
  }
}

// Writes the runs of `classes` over `length` bytes, plain runs left out; returns their count.
int WriteRuns(const ByteClasses& classes, int length, uint8_t*& at) {
  int count = 0;
  int i = 0;
  while (i < length) {
    int j = i + 1;
    // Long runs are passed eight bytes at a time.
    uint64_t cls8;
    uint64_t ref8;
    std::memset(&cls8, classes.cls[i], sizeof cls8);
    std::memset(&ref8, classes.ref[i], sizeof ref8);
    while (j + 8 <= length && std::memcmp(classes.cls + j, &cls8, 8) == 0 &&
           std::memcmp(classes.ref + j, &ref8, 8) == 0) {
      j += 8;
    }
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

}  // namespace

int WriteSpanRecord(const LineAnalysis& facts, uint8_t* out) {
  ByteClasses classes;
  uint8_t* at = out + kSpanRecordHead;
  const unsigned markup = MarkupIn(facts.input);
  int source_spans = 0;
  int output_spans = 0;
  // Most lines are plain text, which has no span on either side.
  const bool plain = facts.kind == LineKind::kText && facts.reference_count == 0 &&
                     facts.tab_loss == TabLoss::kNone &&
                     (markup & (kHasAtOrCaret | kHasBrace | kHasTilde)) == 0;
  if (!plain) {
    ClassifySource(facts, markup, classes);
    source_spans = WriteRuns(classes, facts.input.length, at);
    ClassifyOutput(facts, markup, classes);
    output_spans = WriteRuns(classes, facts.converted.length, at);
  }
  for (int r = 0; r < facts.reference_count; ++r) {
    const std::string_view target = facts.ReferenceTarget(r);
    *at++ = static_cast<uint8_t>(target.size() & 0xff);
    *at++ = static_cast<uint8_t>(target.size() >> 8);
    for (const char c : target) *at++ = static_cast<uint8_t>(c);
  }
  out[0] = static_cast<uint8_t>(facts.kind);
  out[1] = static_cast<uint8_t>(facts.cut & 0xff);
  out[2] = static_cast<uint8_t>(facts.cut >> 8);
  out[3] = static_cast<uint8_t>(source_spans);
  out[4] = static_cast<uint8_t>(output_spans);
  out[5] = static_cast<uint8_t>(facts.reference_count);
  return static_cast<int>(at - out);
}

}  // namespace tv2bk::web
