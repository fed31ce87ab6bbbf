// SPDX-License-Identifier: MIT
// The per-line analysis: what the conversion does to one line as the reader delivers it (a piece
// of at most 255 bytes), told in the input's own byte columns. Fixed storage only, no heap; any
// piece of 0 to 255 bytes is fine, and nothing here depends on earlier lines.
#ifndef TV2BK_LINE_ANALYSIS_H_
#define TV2BK_LINE_ANALYSIS_H_

#include <cstdint>
#include <string_view>

#include "tv2bk/short_string.h"

namespace tv2bk {

// Room for a line converted without the 255-character limit. The longest is one reference of
// 253 characters that all triple ("~((...(~"): 255 + 1 + 3 * 253 bytes.
inline constexpr int kUnboundedLineRoom = 4 * kShortStringCapacity + 16;
// A reference takes at least three input bytes ("~a~").
inline constexpr int kMaxLineReferences = kShortStringCapacity / 3;
// ".topic " and names of one character with a "," between each.
inline constexpr int kMaxTopicNames = (kShortStringCapacity - 7 + 1) / 2;

enum class LineKind : uint8_t {
  kText,     // plain text, cross-references and tildes included
  kTopic,    // ":..." becomes ".topic ..."
  kHeading,  // "%..." without "~" becomes "{...:Color_2}"
};

enum class TabLoss : uint8_t {
  kNone,
  kEndsLine,    // a tab whose stop would reach column 256 ended the expansion
  kPushesPast,  // the blanks of tabs filled the line, and input after the 255th column is lost
};

// Bytes [start, start + length) of one of the analysis's own buffers.
struct TextSpan {
  uint16_t start;
  uint16_t length;
};

struct LineReference {
  uint8_t column;   // 1-based input column of the opening "~"
  TextSpan text;    // in `input`: the bytes between the two tildes
  TextSpan target;  // in `unbounded`: what the braces hold after their last ":", or all of it
};

struct LineAnalysis {
  ShortString input;      // the piece as read
  ShortString converted;  // what the command writes: ConvertSourceLine of `input`
  LineKind kind;

  // The same rules with no limit on the line's length; `cut` is how much longer that is than
  // `converted`, the characters the 255-character limit pushed off the end.
  uint8_t unbounded[kUnboundedLineRoom];
  int unbounded_length;
  int cut;

  TabLoss tab_loss;
  uint8_t tab_column;  // the input column of the tab concerned
  uint8_t tab_lost;    // input bytes lost after it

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
  std::string_view Unbounded() const {
    return std::string_view(reinterpret_cast<const char*>(unbounded), unbounded_length);
  }

 private:
  static std::string_view View(const uint8_t* bytes, TextSpan span) {
    return std::string_view(reinterpret_cast<const char*>(bytes) + span.start, span.length);
  }
};

// Analyses one piece: converts it as ConvertSourceLine does (its tabs expanded, then ConvertLine;
// the one expansion also maps the columns), and works out from the same rules run without a
// limit what happened to it.
void AnalyzeLine(const ShortString& piece, LineAnalysis& out);

}  // namespace tv2bk

#endif  // TV2BK_LINE_ANALYSIS_H_
