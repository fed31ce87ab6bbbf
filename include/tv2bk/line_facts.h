// SPDX-License-Identifier: MIT
// The facts of one line's conversion without the 255-character limit: the whole converted line,
// where each of its bytes came from, its references, lone tilde, topic names and tab losses, all
// noted by the converter's own rules as they run. Fixed storage only; any piece of 0 to 255 bytes.
#ifndef TV2BK_LINE_FACTS_H_
#define TV2BK_LINE_FACTS_H_

#include <cstdint>
#include <string_view>

#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"

namespace tv2bk {

// A reference takes at least three input bytes ("~a~").
inline constexpr int kMaxLineReferences = kShortStringCapacity / 3;
// A topic line's 254 bytes after its ":" as names of one byte with a ":" between each; the
// unbounded line keeps them all.
inline constexpr int kMaxTopicNames = kShortStringCapacity / 2;
// The origin of a byte the rules added that stands for no input byte (":Color_2}", the ":"
// before a reference's name).
inline constexpr uint8_t kInsertedByte = 0xFF;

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

// Bytes [start, start + length) of a buffer the owner of the span names.
struct TextSpan {
  uint16_t start;
  uint16_t length;
};

// One reference of the unbounded line, "~text~" in the input, "{text}" or "{text:name}" out.
struct ReferenceFacts {
  uint8_t open_column;   // 0-based index in the piece of the opening "~"
  uint8_t close_column;  // and of the closing one
  uint16_t open;         // offset of the "{" in the unbounded line
  uint16_t close;        // offset of the "}"
  TextSpan text;         // in the piece: the bytes between the tildes
  TextSpan target;       // in the unbounded line: what the braces hold after their last ":"
  bool keeps_open;       // the command's line holds the "{" (else that "~" stays as text there)
  bool keeps_close;      // and the "}"
};

struct TopicNameFacts {
  TextSpan text;    // in the unbounded line
  TextSpan source;  // in the piece: from the first input byte of the name to its last
};

struct LineFacts {
  // The converted line: ConvertSourceLine's rules with no limit on the line's length (the tab
  // expansion keeps its own limit of 255 columns).
  uint8_t unbounded[kUnboundedLineRoom];
  int unbounded_length;
  // For each byte of `unbounded`, the 0-based index in the piece of the byte it stands for: a
  // tab's blanks the tab, ".topic " the ":", each byte of an encoded name the byte it encodes;
  // kInsertedByte for the bytes that stand for none.
  uint8_t origin[kUnboundedLineRoom];
  LineKind kind;

  TabLoss tab_loss;
  uint8_t tab_column;  // the 1-based input column of the tab concerned
  uint8_t tab_lost;    // input bytes lost after it

  // Offset in `unbounded` of a "~" that opens nothing and is not doubled, or -1. At most one per
  // line: any earlier single "~" has a partner.
  int lone_tilde;

  // Every reference of the unbounded line, left to right. Those the command's line keeps whole
  // or in part come first: once one loses its "{" (keeps_open false) so do all after it.
  int all_reference_count;
  ReferenceFacts all_references[kMaxLineReferences];

  // The names a topic line defines: the non-empty "," separated parts after ".topic ".
  int topic_name_count;
  TopicNameFacts topic_names[kMaxTopicNames];

  std::string_view Unbounded() const {
    return std::string_view(reinterpret_cast<const char*>(unbounded), unbounded_length);
  }
  std::string_view UnboundedText(TextSpan span) const {
    return std::string_view(reinterpret_cast<const char*>(unbounded) + span.start, span.length);
  }
};

// Converts `piece` as ConvertSourceLine does, without its limit, into `facts`, noting the facts.
void ConvertSourceLineWithFacts(const ShortString& piece, LineFacts& facts);

}  // namespace tv2bk

#endif  // TV2BK_LINE_FACTS_H_
