#include "tv2bk/line_analysis.h"

#include <algorithm>

#include "strutil/byte_copy.h"
#include "tv2bk/line_facts.h"

namespace tv2bk {
namespace {

constexpr uint8_t kTildeByte = '~';

}  // namespace

void AnalyzeLine(const ShortString& piece, LineAnalysis& out) {
  out.input = piece;
  ConvertSourceLineWithFacts(piece, out);

  // The command's line is the first 255 bytes of the unbounded one: the rules lengthen a line
  // only before the place they work on, and the limit cuts only the end. Only a reference whose
  // closing "~" the limit pushed off differs: there the rules found no pair, so its opening "~"
  // stays, and so do all references after it, which start past the cut.
  const int length = std::min(out.unbounded_length, kShortStringCapacity);
  CopyShort(out.converted.chars, out.unbounded, length);
  out.converted.length = static_cast<uint8_t>(length);
  out.cut = out.unbounded_length - length;

  out.reference_count = 0;
  for (int i = 0; i < out.all_reference_count; ++i) {
    const ReferenceFacts& ref = out.all_references[i];
    if (!ref.keeps_open) {
      if (ref.open < length) out.converted.chars[ref.open] = kTildeByte;
      break;
    }
    out.references[out.reference_count++] = {static_cast<uint8_t>(ref.open_column + 1), ref.text,
                                             ref.target};
  }

  // Past the end of the output a lone tilde is part of what the limit cut off.
  out.has_lone_tilde = out.lone_tilde >= 0 && out.lone_tilde < length;
  out.lone_tilde_column =
      out.has_lone_tilde ? static_cast<uint8_t>(out.origin[out.lone_tilde] + 1) : 0;

  out.name_count = 0;
  for (int i = 0; i < out.topic_name_count; ++i) {
    const TextSpan name = out.topic_names[i].text;
    if (name.start >= length) break;
    const int end = name.start + name.length < length ? name.start + name.length : length;
    out.names[out.name_count++] = {name.start, static_cast<uint16_t>(end - name.start)};
  }
}

}  // namespace tv2bk
