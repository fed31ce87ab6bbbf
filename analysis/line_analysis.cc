#include "tv2bk/line_analysis.h"

#include <cstring>

#include "markup/markup_rules.h"
#include "markup/markup_scan.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

constexpr int kLineCapacity = kShortStringCapacity;
// Tab stops lie below this column; a tab that would reach it ends the expansion.
constexpr int kTabStopLimit = 256;

using rules::kColonChar;
using rules::kHeadingMark;
using rules::kTopicMark;

// The names of a ".topic" line are separated by what the name rules make of the header's ":".
constexpr uint8_t kNameSeparator = rules::kHeaderNameTable.bytes[kColonChar][0];
static_assert(rules::kHeaderNameTable.length[kColonChar] == 1);
// Room for a topic's name after ".topic ", and for a reference's name (between two tildes).
static_assert(kUnboundedLineRoom >=
              static_cast<int>(rules::kTopicPrefix.size()) + rules::EncodeRoom(kLineCapacity - 1));
static_assert(kUnboundedLineRoom >= rules::EncodeRoom(kLineCapacity - 2));
constexpr uint8_t kNameColon = kColonChar;  // between a reference's text and its name

// A line of the conversion with no limit but the room of the buffer, which no line reaches.
struct WideLine {
  uint8_t* bytes;
  int length;

  void Insert(int at, const uint8_t* text, int count) {
    std::memmove(bytes + at + count, bytes + at, length - at);
    std::memcpy(bytes + at, text, count);
    length += count;
  }
  void Insert(int at, std::string_view text) {
    Insert(at, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }
  // The first `ch` at index `from` or later, or -1.
  int Find(uint8_t ch, int from) const {
    if (from >= length) return -1;
    const void* hit = std::memchr(bytes + from, ch, length - from);
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const uint8_t*>(hit) - bytes);
  }
};

// What the first rules make of each byte: "@" and "^" blanks, the braces their literal bytes.
struct ByteMap {
  uint8_t to[rules::kByteValues];
};
constexpr ByteMap MakeSingleByteRules() {
  ByteMap map{};
  for (int c = 0; c < rules::kByteValues; ++c) map.to[c] = static_cast<uint8_t>(c);
  map.to[kAtChar] = rules::kBlankChar;
  map.to[kCaretChar] = rules::kBlankChar;
  map.to[kOpenBraceChar] = kLiteralOpenBrace;
  map.to[kCloseBraceChar] = kLiteralCloseBrace;
  return map;
}
constexpr ByteMap kSingleByteRulesMap = MakeSingleByteRules();
constexpr const uint8_t* kSingleByteRules = kSingleByteRulesMap.to;

// ReplaceAll of one character by another: each occurrence, in place.
void ReplaceEach(WideLine& line, uint8_t pattern, uint8_t with) {
  for (int at = line.Find(pattern, 0); at >= 0; at = line.Find(pattern, at + 1)) {
    line.bytes[at] = with;
  }
}

// Expands `piece` into `expanded` as ExpandTabs does, noting for each column of the result the
// index in `piece` it came from (a tab's blanks come from the tab) and what the expansion lost.
// The text between tabs goes over as whole runs, as ExpandTabs copies it.
void MapExpansion(const ShortString& piece, ShortString& expanded, uint8_t* origin,
                  LineAnalysis& out) {
  out.tab_loss = TabLoss::kNone;
  out.tab_column = 0;
  out.tab_lost = 0;
  const int length = piece.length;
  int col = 0;
  int last_tab = -1;
  int i = 0;
  while (i < length) {
    const auto* tab =
        static_cast<const uint8_t*>(std::memchr(piece.chars + i, kTabChar, length - i));
    const int run_end = tab == nullptr ? length : static_cast<int>(tab - piece.chars);
    const int room = kLineCapacity - col;
    const int run = run_end - i < room ? run_end - i : room;
    std::memcpy(expanded.chars + col, piece.chars + i, run);
    for (int k = 0; k < run; ++k) origin[col + k] = static_cast<uint8_t>(i + k);
    col += run;
    i += run;
    if (i == length) break;
    if (col == kLineCapacity) {  // full: the rest is lost, pushed out by blanks of tabs
      out.tab_loss = TabLoss::kPushesPast;
      out.tab_column = static_cast<uint8_t>(last_tab + 1);
      out.tab_lost = static_cast<uint8_t>(length - i);
      break;
    }
    // At a tab.
    const int stop = (col / kTabWidth + 1) * kTabWidth;
    if (stop >= kTabStopLimit) {
      out.tab_loss = TabLoss::kEndsLine;
      out.tab_column = static_cast<uint8_t>(i + 1);
      out.tab_lost = static_cast<uint8_t>(length - i - 1);
      break;
    }
    std::memset(expanded.chars + col, rules::kBlankChar, stop - col);
    std::memset(origin + col, i, stop - col);
    col = stop;
    last_tab = i;
    ++i;
  }
  expanded.length = static_cast<uint8_t>(col);
}

// ":" is dropped, the name encoded and ".topic " put in front, as the converter does it.
void ConvertTopic(WideLine& line) {
  uint8_t name[kLineCapacity];
  const int name_length = line.length - 1;
  std::memcpy(name, line.bytes + 1, name_length);
  std::memcpy(line.bytes, rules::kTopicPrefix.data(), rules::kTopicPrefix.size());
  bool changed;
  line.length = static_cast<int>(rules::kTopicPrefix.size()) +
                rules::EncodeName(rules::kHeaderNameTable, name, name_length,
                                  line.bytes + rules::kTopicPrefix.size(), &changed);
}

void ConvertHeading(WideLine& line) {
  ReplaceEach(line, kHeadingMark, rules::kOpenBraceText);
  ReplaceEach(line, kColonChar, kLiteralColon);
  line.Insert(line.length, rules::kHeadingSuffix);
}

void FindNames(LineAnalysis& out) {
  out.name_count = 0;
  const int length = out.converted.length;
  int start = static_cast<int>(rules::kTopicPrefix.size());
  while (start <= length) {
    int end = start;
    while (end < length && out.converted.chars[end] != kNameSeparator) ++end;
    if (end > start) {
      out.names[out.name_count++] = {static_cast<uint16_t>(start),
                                     static_cast<uint16_t>(end - start)};
    }
    start = end + 1;
  }
}

// The cross-reference rule, as the converter applies it, over the unbounded line, noting each
// reference the bounded output still holds and a lone tilde. `shift` is how far insertions have
// moved the line right of the expanded one, which `origin` maps back to the input.
void ConvertReferences(WideLine& line, const uint8_t* origin, LineAnalysis& out) {
  uint8_t name_bytes[kUnboundedLineRoom];  // each name is encoded into it before it is read
  int shift = 0;
  int p = -1;
  for (;;) {
    p = line.Find(kTildeChar, p + 1);
    if (p < 0) return;
    const int q = line.Find(kTildeChar, p + 1);
    if (q < 0) {
      // Past the end of the output the tilde is part of what the limit cut off.
      if (p < out.converted.length) {
        out.has_lone_tilde = true;
        out.lone_tilde_column = static_cast<uint8_t>(origin[p - shift] + 1);
      }
      return;
    }
    if (q == p + 1) {
      p = q;
      continue;
    }
    bool changed;
    const int name_length = rules::EncodeName(rules::kReferenceNameTable, line.bytes + p + 1,
                                              q - p - 1, name_bytes, &changed);
    line.bytes[p] = rules::kOpenBraceText;
    line.bytes[q] = rules::kCloseBraceText;
    int inserted = 0;
    if (changed) {
      line.Insert(q, name_bytes, name_length);
      line.Insert(q, &kNameColon, 1);
      inserted = 1 + name_length;
    }
    // The braces hold [p + 1, close); the target is what follows their last ":".
    const int close = q + inserted;
    int target = p + 1;
    for (int i = close - 1; i > p; --i) {
      if (line.bytes[i] == kColonChar) {
        target = i + 1;
        break;
      }
    }
    // A reference whose closing tilde the limit pushed off is no reference in the output: its
    // "~" stays, and counts among the characters cut off.
    if (p < out.converted.length && out.converted.chars[p] == rules::kOpenBraceText) {
      const int open_in = origin[p - shift];
      const int close_in = origin[q - shift];
      LineReference& ref = out.references[out.reference_count++];
      ref.column = static_cast<uint8_t>(open_in + 1);
      ref.text = {static_cast<uint16_t>(open_in + 1),
                  static_cast<uint16_t>(close_in - open_in - 1)};
      ref.target = {static_cast<uint16_t>(target), static_cast<uint16_t>(close - target)};
    }
    shift += inserted;
    p = close;
  }
}

}  // namespace

void AnalyzeLine(const ShortString& piece, LineAnalysis& out) {
  out.input = piece;
  out.kind = LineKind::kText;
  out.has_lone_tilde = false;
  out.lone_tilde_column = 0;
  out.reference_count = 0;
  out.name_count = 0;

  // The piece is expanded once, into `converted`, and converted from there: the same steps as
  // ConvertSourceLine, whose own expansion would be a second one.
  uint8_t origin[kLineCapacity];
  MapExpansion(piece, out.converted, origin, out);
  WideLine line{out.unbounded, out.converted.length};
  std::memcpy(line.bytes, out.converted.chars, line.length);
  ConvertLine(out.converted);

  // "@", "^" and the braces become one byte each, so positions stay those of the expansion.
  for (int i = 0; i < line.length; ++i) line.bytes[i] = kSingleByteRules[line.bytes[i]];
  const bool starts_heading = line.length > 0 && line.bytes[0] == kHeadingMark;
  if (starts_heading && line.Find(kTildeChar, 0) < 0) {
    out.kind = LineKind::kHeading;
    ConvertHeading(line);
  } else if (starts_heading) {
    // A heading that holds a reference is plain text.
    ReplaceEach(line, kHeadingMark, rules::kBlankChar);
    ConvertReferences(line, origin, out);
  } else if (line.length > 0 && line.bytes[0] == kTopicMark) {
    out.kind = LineKind::kTopic;
    ConvertTopic(line);
    FindNames(out);
  } else {
    ConvertReferences(line, origin, out);
  }
  out.unbounded_length = line.length;
  out.cut = line.length - out.converted.length;
}

}  // namespace tv2bk
