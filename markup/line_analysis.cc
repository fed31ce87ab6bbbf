#include "tv2bk/line_analysis.h"

#include <cstring>

#include "markup/markup_scan.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

constexpr int kLineCapacity = kShortStringCapacity;
// Tab stops lie below this column; a tab that would reach it ends the expansion.
constexpr int kTabStopLimit = 256;

constexpr uint8_t kHeadingMark = '%';
constexpr uint8_t kTopicMark = ':';
constexpr uint8_t kColonChar = ':';
constexpr uint8_t kNameSeparator = ',';
constexpr std::string_view kTopicPrefix = ".topic ";
constexpr std::string_view kHeadingSuffix = ":Color_2}";
constexpr char kLiteralColonChar = static_cast<char>(kLiteralColon);
constexpr std::string_view kLiteralColonText(&kLiteralColonChar, 1);

struct NameRule {
  uint8_t pattern;
  std::string_view replacement;
};

// The name rules of the conversion, each one replacement of every occurrence, in this order.
constexpr NameRule kHeaderNameRules[] = {
    {',', "_"},  {' ', "_"},  {'-', "__"},  {':', ","},   {'.', "Pt"},
    {'*', "St"}, {'?', "Qw"}, {'(', "OBr"}, {')', "CBr"},
};
// Reference names, after ":" has become the literal colon byte (which is no change).
constexpr NameRule kReferenceNameRules[] = {
    {')', "CBr"}, {'(', "OBr"}, {'?', "Qw"}, {'*', "St"},
    {'.', "Pt"},  {'-', "__"},  {' ', "_"},  {',', "_"},
};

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
  // ReplaceAll of one character, unbounded: the next search starts one character after the
  // start of the replacement.
  bool ReplaceAll(uint8_t pattern, std::string_view replacement) {
    bool replaced = false;
    for (int at = Find(pattern, 0); at >= 0; at = Find(pattern, at + 1)) {
      std::memmove(bytes + at, bytes + at + 1, length - at - 1);
      --length;
      Insert(at, replacement);
      replaced = true;
    }
    return replaced;
  }
};

// Expands `piece` as ExpandTabs does, noting for each column of the result the index in
// `piece` it came from (a tab's blanks come from the tab) and what the expansion lost.
int MapExpansion(const ShortString& piece, uint8_t* origin, LineAnalysis& out) {
  out.tab_loss = TabLoss::kNone;
  out.tab_column = 0;
  out.tab_lost = 0;
  int col = 0;
  int last_tab = -1;
  for (int i = 0; i < piece.length; ++i) {
    if (col == kLineCapacity) {  // full: the rest is lost, pushed out by blanks of tabs
      out.tab_loss = TabLoss::kPushesPast;
      out.tab_column = static_cast<uint8_t>(last_tab + 1);
      out.tab_lost = static_cast<uint8_t>(piece.length - i);
      break;
    }
    const uint8_t c = piece.chars[i];
    if (c != kTabChar) {
      origin[col++] = static_cast<uint8_t>(i);
      continue;
    }
    const int stop = (col / kTabWidth + 1) * kTabWidth;
    if (stop >= kTabStopLimit) {
      out.tab_loss = TabLoss::kEndsLine;
      out.tab_column = static_cast<uint8_t>(i + 1);
      out.tab_lost = static_cast<uint8_t>(piece.length - i - 1);
      break;
    }
    std::memset(origin + col, i, stop - col);
    col = stop;
    last_tab = i;
  }
  return col;
}

void ConvertTopic(WideLine& line) {
  std::memmove(line.bytes, line.bytes + 1, line.length - 1);
  --line.length;
  for (const NameRule& rule : kHeaderNameRules) line.ReplaceAll(rule.pattern, rule.replacement);
  line.Insert(0, kTopicPrefix);
}

void ConvertHeading(WideLine& line) {
  line.ReplaceAll(kHeadingMark, "{");
  line.ReplaceAll(kColonChar, kLiteralColonText);
  line.Insert(line.length, kHeadingSuffix);
}

void FindNames(LineAnalysis& out) {
  out.name_count = 0;
  const int length = out.converted.length;
  int start = static_cast<int>(kTopicPrefix.size());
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

// Step 6 of the rules over the unbounded line, noting each reference the bounded output still
// holds and a lone tilde. `shift` is how far insertions have moved the line right of the
// expanded one, which `origin` maps back to the input.
void ConvertReferences(WideLine& line, const uint8_t* origin, LineAnalysis& out) {
  uint8_t name_bytes[kUnboundedLineRoom];  // each name is copied in before it is read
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
    std::memcpy(name_bytes, line.bytes + p + 1, q - p - 1);
    WideLine name{name_bytes, q - p - 1};
    name.ReplaceAll(kColonChar, kLiteralColonText);
    line.bytes[p] = '{';
    line.bytes[q] = '}';
    bool changed = false;
    for (const NameRule& rule : kReferenceNameRules) {
      changed = name.ReplaceAll(rule.pattern, rule.replacement) || changed;
    }
    int inserted = 0;
    if (changed) {
      line.Insert(q, name.bytes, name.length);
      line.Insert(q, ":");
      inserted = 1 + name.length;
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
    if (p < out.converted.length && out.converted.chars[p] == '{') {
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

  uint8_t origin[kLineCapacity];
  const int expanded_length = MapExpansion(piece, origin, out);
  const ShortString expanded = ExpandTabs(piece, kTabWidth);
  out.converted = piece;
  ConvertSourceLine(out.converted);

  // "@", "^" and the braces become one byte each, so positions stay those of the expansion.
  WideLine line{out.unbounded, expanded_length};
  std::memcpy(line.bytes, expanded.chars, expanded_length);
  for (int i = 0; i < line.length; ++i) {
    uint8_t& c = line.bytes[i];
    if (c == kAtChar || c == kCaretChar) {
      c = ' ';
    } else if (c == kOpenBraceChar) {
      c = kLiteralOpenBrace;
    } else if (c == kCloseBraceChar) {
      c = kLiteralCloseBrace;
    }
  }
  const bool starts_heading = line.length > 0 && line.bytes[0] == kHeadingMark;
  if (starts_heading && line.Find(kTildeChar, 0) < 0) {
    out.kind = LineKind::kHeading;
    ConvertHeading(line);
  } else if (starts_heading) {
    line.ReplaceAll(kHeadingMark, " ");  // a heading that holds a reference is plain text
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
