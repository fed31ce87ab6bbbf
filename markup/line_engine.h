// SPDX-License-Identifier: MIT
// The markup rules' control flow, written once as a template over a line policy (no run-time
// callback in the per-line path): the command's ShortString, cut at 255 wherever a rule lengthens
// it, or a caller's buffer with no limit, with or without facts. Private to markup/.
#ifndef TV2BK_MARKUP_LINE_ENGINE_H_
#define TV2BK_MARKUP_LINE_ENGINE_H_

#include <cstdint>
#include <cstring>

#include "markup/markup_rules.h"
#include "markup/markup_scan.h"
#include "strutil/byte_copy.h"
#include "strutil/byte_find.h"
#include "strutil/expand_tabs.h"
#include "strutil/splice.h"
#include "tv2bk/line_facts.h"
#include "tv2bk/short_string.h"

namespace tv2bk::engine {

// Room for the encoding of a whole line.
inline constexpr int kEncodedRoom = rules::EncodeRoom(kShortStringCapacity);
inline constexpr int kTopicPrefixLength = static_cast<int>(rules::kTopicPrefix.size());
// The names of a ".topic" line are separated by what the name rules make of the header's ":".
inline constexpr uint8_t kNameSeparator = rules::kHeaderNameTable.bytes[rules::kColonChar][0];
static_assert(rules::kHeaderNameTable.length[rules::kColonChar] == 1);
// A line's tildes are found as bits, before the rules lengthen it.
static_assert(kByteMaskBits > kShortStringCapacity);
// The unbounded line's room holds the longest lines the rules make: a topic line's name encoded
// after ".topic ", a line of one reference whose 253 bytes of text all triple, a heading.
static_assert(kUnboundedLineRoom >=
              kTopicPrefixLength + rules::kLongestReplacement * (kShortStringCapacity - 1));
static_assert(kUnboundedLineRoom >=
              kShortStringCapacity + 1 + rules::kLongestReplacement * (kShortStringCapacity - 2));
static_assert(kUnboundedLineRoom >=
              kShortStringCapacity + static_cast<int>(rules::kHeadingSuffix.size()));

inline const uint8_t* AsBytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// A line policy gives its bytes and length, inserts bytes (giving how many it kept) and assigns
// a new content; kRoom is how many bytes its buffer holds, and kNoteFacts says whether the
// rules note facts in `facts`. The public faces of the
// engine are tv2bk/convert_line.h and tv2bk/line_facts.h.
//
// BoundedLine is the command's line.
struct BoundedLine {
  static constexpr bool kNoteFacts = false;
  static constexpr int kRoom = kShortStringCapacity;
  ShortString& s;

  uint8_t* Bytes() { return s.chars; }
  int Length() const { return s.length; }
  int Insert(int at, const uint8_t* text, int count) {
    return SpliceBounded(s, at, 0, text, count, kShortStringCapacity);
  }
  void Assign(const uint8_t* text, int count) {
    s.length = static_cast<uint8_t>(count < kShortStringCapacity ? count : kShortStringCapacity);
    CopyShort(s.chars, text, s.length);
  }
};

// A line without the limit in `bytes` (room kUnboundedLineRoom), which no line fills. With
// kNoteFacts, `facts` is the LineFacts whose `unbounded` that is, and its `origin` moves along.
template <bool kFacts>
struct UnboundedLine {
  static constexpr bool kNoteFacts = kFacts;
  static constexpr int kRoom = kUnboundedLineRoom;
  uint8_t* bytes;
  int length;
  LineFacts* facts;

  uint8_t* Bytes() { return bytes; }
  int Length() const { return length; }
  int Insert(int at, const uint8_t* text, int count) {
    // The few bytes after a reference move as fixed runs, through a copy, where the room allows
    // (the bytes past the line's end go along unused): no library call, no branch on the count.
    if (length - at <= kSlackCopyBytes && at + count + kSlackCopyBytes <= kUnboundedLineRoom) {
      uint8_t tail[kSlackCopyBytes];
      CopyWithSlack(tail, bytes + at);
      CopyShort(bytes + at, text, count);
      CopyWithSlack(bytes + at + count, tail);
    } else {
      std::memmove(bytes + at + count, bytes + at, length - at);
      std::memcpy(bytes + at, text, count);
    }
    if constexpr (kFacts) {
      std::memmove(facts->origin + at + count, facts->origin + at, length - at);
      std::memset(facts->origin + at, kInsertedByte, count);
    }
    length += count;
    return count;
  }
  // A reference's name encoded by `table` and inserted with `mark` before it at `at`, when the
  // encoding changed the name (the `name_length` bytes at `name`, which lie before `at`); gives
  // how many bytes went in, 0 when it did not change, or -1, changing nothing, where the line's
  // room does not allow this way. The code goes straight into the line, the rest of which is
  // put aside before and back after: no copy of the code and no read of bytes just stored in
  // pieces. Without facts only.
  int InsertCode(int at, uint8_t mark, const rules::NameTable& table, int name,
                 int name_length) requires(!kFacts) {
    if (length - at > kSlackCopyBytes ||
        at + 1 + rules::EncodeRoom(name_length) + kSlackCopyBytes > kUnboundedLineRoom) {
      return -1;
    }
    uint8_t tail[kSlackCopyBytes];
    CopyWithSlack(tail, bytes + at);
    bytes[at] = mark;
    bool changed;
    const int count =
        rules::EncodeName(table, bytes + name, name_length, bytes + at + 1, &changed) + 1;
    const int inserted = changed ? count : 0;
    CopyWithSlack(bytes + at + inserted, tail);
    length += inserted;
    return inserted;
  }
  void Assign(const uint8_t* text, int count) {
    std::memcpy(bytes, text, count);
    length = count;
  }
};

// ReplaceAll of one character by another: each occurrence, in place. True if there was one.
inline bool ReplaceByte(uint8_t* bytes, int length, uint8_t ch, uint8_t with) {
  return ReplaceEveryByte(bytes, length, ch, with);
}

// The first `ch` at index `from` or later, or -1.
inline int FindByte(const uint8_t* bytes, int length, uint8_t ch, int from) {
  return FindByteFrom(bytes, length, ch, from);
}

// The origins of a name's encoding: every byte of a code stands for the name byte it encodes.
inline void MapCodes(const rules::NameTable& table, const uint8_t* name, const uint8_t* origin,
                     int length, uint8_t* to) {
  for (int i = 0; i < length; ++i) {
    const int n = table.length[name[i]];
    std::memset(to, origin[i], n);
    to += n;
  }
}

template <class Line>
void ConvertHeading(Line& line) {
  ReplaceByte(line.Bytes(), line.Length(), rules::kHeadingMark, rules::kOpenBraceText);
  ReplaceByte(line.Bytes(), line.Length(), rules::kColonChar, kLiteralColon);
  line.Insert(line.Length(), AsBytes(rules::kHeadingSuffix),
              static_cast<int>(rules::kHeadingSuffix.size()));
  if constexpr (Line::kNoteFacts) line.facts->kind = LineKind::kHeading;
}

// The names of a converted topic line, with the input bytes they come from.
inline void NoteTopicNames(LineFacts& facts) {
  const int length = facts.unbounded_length;
  int start = kTopicPrefixLength;
  while (start <= length) {
    const int end = FindByte(facts.unbounded, length, kNameSeparator, start);
    const int stop = end < 0 ? length : end;
    if (stop > start) {
      const int first = facts.origin[start];
      facts.topic_names[facts.topic_name_count++] = {
          {static_cast<uint16_t>(start), static_cast<uint16_t>(stop - start)},
          {static_cast<uint16_t>(first),
           static_cast<uint16_t>(facts.origin[stop - 1] + 1 - first)}};
    }
    start = stop + 1;
  }
}

// ":" is dropped, the name encoded and ".topic " put in front; the bounded line cuts the whole
// at 255.
template <class Line>
void ConvertTopicHeader(Line& line) {
  uint8_t text[kTopicPrefixLength + kEncodedRoom];
  std::memcpy(text, rules::kTopicPrefix.data(), kTopicPrefixLength);
  bool changed;
  const uint8_t* const name = line.Bytes() + 1;
  const int name_length = line.Length() - 1;
  const int total =
      kTopicPrefixLength + rules::EncodeName(rules::kHeaderNameTable, name, name_length,
                                             text + kTopicPrefixLength, &changed);
  if constexpr (Line::kNoteFacts) {
    // ".topic " stands for the ":".
    uint8_t* const origin = line.facts->origin;
    uint8_t map[kTopicPrefixLength + kEncodedRoom];
    std::memset(map, origin[0], kTopicPrefixLength);
    MapCodes(rules::kHeaderNameTable, name, origin + 1, name_length, map + kTopicPrefixLength);
    std::memcpy(origin, map, total);
  }
  line.Assign(text, total);
  if constexpr (Line::kNoteFacts) {
    line.facts->kind = LineKind::kTopic;
    line.facts->unbounded_length = line.length;
    NoteTopicNames(*line.facts);
  }
}

// One reference of the unbounded line, its "{" at `open` and its "}" at `close`; the bounded
// line holds the same bytes up to 255 but for a reference whose closing "~" lies past there.
inline void NoteReference(LineFacts& facts, const uint8_t* bytes, int open, int tilde, int close) {
  int target = open + 1;
  for (int i = close - 1; i > open; --i) {
    if (bytes[i] == rules::kColonChar) {
      target = i + 1;
      break;
    }
  }
  const uint8_t open_in = facts.origin[open];
  const uint8_t close_in = facts.origin[close];
  facts.all_references[facts.all_reference_count++] = {
      open_in,
      close_in,
      static_cast<uint16_t>(open),
      static_cast<uint16_t>(close),
      {static_cast<uint16_t>(open_in + 1), static_cast<uint16_t>(close_in - open_in - 1)},
      {static_cast<uint16_t>(target), static_cast<uint16_t>(close - target)},
      tilde < kShortStringCapacity,
      close < kShortStringCapacity};
}

// The reference whose text lies between the tildes at `p` and `q`: braces in place of the
// tildes and, when the encoding changed the name, a colon and the encoded name inserted before
// the "}", pushing the rest of the line off its end as InsertAt does. (The rules cut the name at
// 255 characters and JoinBounded keeps 254 of them after the colon; neither cut shows, as the
// "{" and at least one character stand before the insertion.) Gives the index of the "}", or -1
// when the cut took it.
template <class Line>
int EncodeReference(Line& line, int p, int q) {
  uint8_t* const bytes = line.Bytes();
  int close = q;
  if constexpr (requires { line.InsertCode(q, 0, rules::kReferenceNameTable, p, q); }) {
    const int inserted =
        line.InsertCode(q, rules::kColonChar, rules::kReferenceNameTable, p + 1, q - p - 1);
    if (inserted >= 0) {
      bytes[p] = rules::kOpenBraceText;
      close = q + inserted;
      bytes[close] = rules::kCloseBraceText;  // no line is cut
      return close;
    }
  }
  uint8_t source[1 + kEncodedRoom];
  source[0] = rules::kColonChar;
  bool changed;
  const int source_length = 1 + rules::EncodeName(rules::kReferenceNameTable, bytes + p + 1,
                                                  q - p - 1, source + 1, &changed);
  bytes[p] = rules::kOpenBraceText;
  if (changed) {
    close = q + line.Insert(q, source, source_length);
    if constexpr (Line::kNoteFacts) {
      MapCodes(rules::kReferenceNameTable, bytes + p + 1, line.facts->origin + p + 1, q - p - 1,
               line.facts->origin + q + 1);
    }
  }
  // The "}" is stored where the second tilde has moved to, after the insertion, so that the
  // move does not read back a byte just written (a stall where the stores are not yet done).
  const bool kept = close < line.Length();
  if (kept) bytes[close] = rules::kCloseBraceText;
  if constexpr (Line::kNoteFacts) NoteReference(*line.facts, bytes, p, q, close);
  return kept ? close : -1;
}

// The line's tildes are found once, as bits, before any reference is encoded: what a reference
// inserts holds no "~" and goes in before its "}", so every later tilde moves on by what was
// inserted, and one the bounded line pushed off its end is not there. A caller that has the
// bits already (the fast path, from its block's marks) hands them over in `known`, used up.
template <class Line>
void ConvertCrossReferences(Line& line, ByteMask* known = nullptr) {
  ByteMask found;
  if (known == nullptr) MaskOfByte(line.Bytes(), line.Length(), kTildeChar, found, Line::kRoom);
  ByteMask& tildes = known != nullptr ? *known : found;
  const int last_word = LastMaskWord(line.Length());
  int word = 0;
  int moved = 0;
  auto next_tilde = [&] {
    const int at = TakeLowestBit(tildes, word, last_word);
    return at >= 0 && at + moved < line.Length() ? at + moved : -1;
  };
  for (;;) {
    const int p = next_tilde();
    if (p < 0) return;
    const int q = next_tilde();
    if (q < 0) {  // a lone "~" stays as it is
      if constexpr (Line::kNoteFacts) line.facts->lone_tilde = p;
      return;
    }
    if (q == p + 1) continue;  // "~~" opens nothing; pairing goes on after the second tilde
    // The rules search on after the "{"; neither the text nor the name holds a "~", so the
    // search may as well start after the "}".
    const int close = EncodeReference(line, p, q);
    if (close < 0) return;
    moved += close - q;
  }
}

// ConvertLine for a line whose MarkupIn bits are `markup`. No rule brings in a character that a
// later one looks for ("@" and "^" become blanks, braces bytes above 127, and no rule writes a
// "~"), so the one scan tells which of them have work to do.
// `tildes`, when not null, holds the bits of the line's tildes (as ConvertCrossReferences takes
// them).
template <class Line>
void ApplyRules(Line& line, unsigned markup, ByteMask* tildes = nullptr) {
  uint8_t* const bytes = line.Bytes();
  if ((markup & kHasAtOrCaret) != 0) {
    ReplaceByte(bytes, line.Length(), kAtChar, kBlankChar);
    ReplaceByte(bytes, line.Length(), kCaretChar, kBlankChar);
  }
  if ((markup & kHasBrace) != 0) {
    ReplaceByte(bytes, line.Length(), kOpenBraceChar, kLiteralOpenBrace);
    ReplaceByte(bytes, line.Length(), kCloseBraceChar, kLiteralCloseBrace);
  }
  if (line.Length() > 0 && bytes[0] == rules::kHeadingMark) {
    if ((markup & kHasTilde) == 0) {
      ConvertHeading(line);
      return;
    }
    // A heading that holds a reference is plain text: its "%" become blanks.
    ReplaceByte(bytes, line.Length(), rules::kHeadingMark, kBlankChar);
  } else if (line.Length() > 0 && bytes[0] == rules::kTopicMark) {
    ConvertTopicHeader(line);
    return;
  }
  if ((markup & kHasTilde) != 0) ConvertCrossReferences(line, tildes);
}

// An expansion shorter than this cut nothing off: a tab ends the line only where its stop
// would be 256 or more, that is from column 248 on, and the capacity stops it at 255.
inline constexpr int kExpansionCutFrom = kTabStopLimit - kTabWidth;

// The MarkupIn bits of the `length` bytes at `expanded`, the tab expansion of a line whose bits
// were `markup`. One scan tells whether a line holds a tab (a line without one is its own
// expansion) and which markup it holds; the expansion keeps every character of the line unless
// it reaches the last tab stops, so only a line that long is scanned again.
inline unsigned MarkupOfExpansion(unsigned markup, const uint8_t* expanded, int length) {
  return length < kExpansionCutFrom ? markup & ~kHasTab : MarkupIn(expanded, length);
}

// The rules without the limit over a line without tabs, or an expansion, of `length` bytes
// already in `line` (room kUnboundedLineRoom) whose MarkupIn bits are `markup`; gives the length
// of the result. `tildes` as ApplyRules takes it.
// NOLINTNEXTLINE(readability-non-const-parameter): the rules write the line through the policy
inline int ConvertCopiedUnbounded(uint8_t* line, int length, unsigned markup,
                                  ByteMask* tildes = nullptr) {
  UnboundedLine<false> unbounded{line, length, nullptr};
  ApplyRules(unbounded, markup, tildes);
  return unbounded.length;
}

// ConvertSourceLine without the limit, for a piece of `length` (at most 255) bytes whose
// MarkupIn bits the caller has: its tab expansion (bounded, as always) straight into `out`
// (room kUnboundedLineRoom, not overlapping the piece), where the rules then work in place.
// Gives the length of the result. A caller that has the bits of the piece's tabs hands them
// over in `tabs` (used up), and tells how many bytes from `piece` on may be read in `readable`.
inline int ConvertPieceUnbounded(const uint8_t* piece, int length, unsigned markup, uint8_t* out,
                                 ByteMask* tabs = nullptr, int readable = 0) {
  int expanded = length;
  if ((markup & kHasTab) != 0) {
    IgnoreExpansion map;
    expanded = tabs != nullptr ? ExpandTabsOfMask(piece, length, kTabWidth, out, map, *tabs,
                                                  readable, kUnboundedLineRoom)
                               : ExpandTabsMapped(piece, length, kTabWidth, out, map);
    markup = MarkupOfExpansion(markup, out, expanded);
  } else {
    CopyShort(out, piece, length);
  }
  return ConvertCopiedUnbounded(out, expanded, markup);
}

}  // namespace tv2bk::engine

#endif  // TV2BK_MARKUP_LINE_ENGINE_H_
