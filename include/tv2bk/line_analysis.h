// SPDX-License-Identifier: MIT
// The per-line analysis: what the conversion does to one line as the reader delivers it (a piece
// of at most 255 bytes), told in the input's own byte columns. Fixed storage only, no heap; any
// piece of 0 to 255 bytes is fine, and nothing here depends on earlier lines.
#ifndef TV2BK_LINE_ANALYSIS_H_
#define TV2BK_LINE_ANALYSIS_H_

#include <cstdint>
#include <string_view>

#include "tv2bk/line_facts.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

struct LineReference {
  uint8_t column;   // 1-based input column of the opening "~"
  TextSpan text;    // in `input`: the bytes between the two tildes
  TextSpan target;  // in `unbounded`: what the braces hold after their last ":", or all of it
};

// The facts of the unbounded conversion (tv2bk/line_facts.h: `unbounded`, `origin`, `kind`,
// the tab loss, every reference and topic name), and what of them the command's line shows.
struct LineAnalysis : LineFacts {
  ShortString input;      // the piece as read
  ShortString converted;  // what the command writes: ConvertSourceLine of `input`

  // How much longer the unbounded line is than `converted`: the characters the 255-character
  // limit pushed off the end.
  int cut;

  // A "~" that opens nothing and is not doubled, left in the output as text (at most one per
  // line: any earlier single "~" has a partner).
  bool has_lone_tilde;
  uint8_t lone_tilde_column;

  // The cross-references the output holds, left to right.
  int reference_count;
  LineReference references[kMaxLineReferences];

  // The names a topic line defines: the "," separated parts of `converted` after ".topic ",
  // empty parts left out.
  int name_count;
  TextSpan names[kMaxTopicNames];

  std::string_view ReferenceText(int i) const { return View(input.chars, references[i].text); }
  std::string_view ReferenceTarget(int i) const { return View(unbounded, references[i].target); }
  std::string_view Name(int i) const { return View(converted.chars, names[i]); }

 private:
  static std::string_view View(const uint8_t* bytes, TextSpan span) {
    return std::string_view(reinterpret_cast<const char*>(bytes) + span.start, span.length);
  }
};

// Analyses one piece: converts it with the rules of ConvertSourceLine without their limit
// (ConvertSourceLineWithFacts), and works out from that what the command's line holds.
void AnalyzeLine(const ShortString& piece, LineAnalysis& out);

}  // namespace tv2bk

#endif  // TV2BK_LINE_ANALYSIS_H_
