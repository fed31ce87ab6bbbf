// SPDX-License-Identifier: MIT
// What the page highlights in one piece, told by the analysis (LineSpans): the line's kind, the
// spans of the source piece and of its converted line (byte columns, a span kind, the reference a
// span belongs to), each reference's target and the characters cut off, as one compact record the
// page reads without knowing the markup. Any piece the analysis takes is fine; a record never
// exceeds kMaxSpanRecord bytes. Layout (little-endian):
//   u8 kind, u16 cut, u8 source spans, u8 output spans, u8 references, u8 open text,
//   per source span: u8 start, u8 end, u8 class, u8 reference;
//   per output span: u8 start, u8 end, u8 class, u8 reference;
//   per reference: u16 target length, the target's bytes, u8 text start, u8 text end.
// Runs of plain text have no span. A class is a SpanClass, with kReplacedFlag on bytes a rule
// replaced; the reference is kNoReference or an index into the references. A reference's text
// is the source it names its topic by (its first byte is never byte 0); the open text is where
// the text of the reference a lone tilde opens would start, or kNoText.
#ifndef TV2BK_WEB_WASM_LINE_SPANS_H_
#define TV2BK_WEB_WASM_LINE_SPANS_H_

#include <cstdint>

#include "tv2bk/line_analysis.h"
#include "tv2bk/short_string.h"

namespace tv2bk::web {

enum class SpanClass : uint8_t {
  kPlain,
  kTopic,      // a topic line's header, or its separators in the output
  kName,       // a name the topic line defines
  kHeading,    // a heading line
  kReference,  // a cross-reference, its tildes or braces included
  kTarget,     // the name a reference leads to, as the output writes it
  kLoneTilde,  // a tilde that opens nothing
  kLost,       // input the tab expansion dropped, or whose output the limit cut off
};
inline constexpr uint8_t kReplacedFlag = 0x80;
inline constexpr uint8_t kNoReference = 0xff;

inline constexpr uint8_t kNoText = 0;

inline constexpr int kSpanRecordHead = 7;
inline constexpr int kSpanBytes = 4;
inline constexpr int kReferenceBytes = 4;  // the target's length and the text's start and end
// Each span covers one byte at least; each target is written whole, with its length.
inline constexpr int kMaxSpanRecord = kSpanRecordHead + 2 * kSpanBytes * kShortStringCapacity +
                                      kReferenceBytes * kMaxLineReferences + kUnboundedLineRoom;

// Writes the record of the piece `facts` analysed into `out` (room for kMaxSpanRecord bytes)
// and returns its length.
int WriteSpanRecord(const LineAnalysis& facts, uint8_t* out);

}  // namespace tv2bk::web

#endif  // TV2BK_WEB_WASM_LINE_SPANS_H_
