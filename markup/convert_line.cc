#include "tv2bk/convert_line.h"

#include <cstring>

#include "markup/markup_rules.h"
#include "markup/markup_scan.h"
#include "strutil/byte_copy.h"
#include "strutil/splice.h"
#include "tv2bk/pos_search.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

constexpr int kLineCapacity = kShortStringCapacity;
// An expansion shorter than this cut nothing off: a tab ends the line only where its stop
// would be 256 or more, that is from column 248 on, and the capacity stops it at 255.
constexpr int kExpansionCutFrom = kShortStringCapacity + 1 - kTabWidth;

constexpr ShortString Byte(uint8_t b) {
  ShortString s{};
  s.length = 1;
  s.chars[0] = b;
  return s;
}

using rules::EncodeName;
using rules::kColonChar;
using rules::kHeadingMark;
using rules::kTopicMark;

constexpr ShortString kBlank = Byte(rules::kBlankChar);
constexpr ShortString kOpenBrace = Byte(rules::kOpenBraceText);
constexpr ShortString kPercent = Byte(kHeadingMark);
constexpr ShortString kColon = Byte(kColonChar);
constexpr ShortString kOpenBraceByte = Byte(kLiteralOpenBrace);
constexpr ShortString kCloseBraceByte = Byte(kLiteralCloseBrace);
constexpr ShortString kColonByte = Byte(kLiteralColon);
constexpr ShortString kHeadingSuffix = ShortString::From(rules::kHeadingSuffix);
constexpr ShortString kTopicPrefix = ShortString::From(rules::kTopicPrefix);

// Room for the encoding of a whole line.
constexpr int kEncodedRoom = rules::EncodeRoom(kLineCapacity);

bool StartsWith(const ShortString& s, uint8_t ch) {
  return s.length > 0 && s.At(1) == ch;
}

// ReplaceAll for a one-character pattern whose replacement does not hold that character after
// its first one. The search then never finds a character the replacement brought in, so every
// occurrence the line held is replaced in one pass from left to right; a longer replacement
// pushes the rest of the line right, and what passes the capacity falls off the end.
bool ReplaceOneChar(uint8_t ch, const ShortString& replacement, ShortString& s) {
  auto* const first = static_cast<uint8_t*>(std::memchr(s.chars, ch, s.length));
  if (first == nullptr) return false;
  if (replacement.length == 1) {
    const uint8_t with = replacement.chars[0];
    const uint8_t* const end = s.chars + s.length;
    for (uint8_t* at = first; at != nullptr;
         at = static_cast<uint8_t*>(std::memchr(at + 1, ch, end - at - 1))) {
      *at = with;
    }
    return true;
  }
  // The rest of the line from the first occurrence on, replaced, is gathered until it fills
  // the line (the last replacement may reach up to 254 bytes past that), then spliced in place
  // of the old rest, which cuts it at the capacity. The replacement is read before the line is
  // written, so it may be the line itself.
  const int length = s.length;
  const int from = static_cast<int>(first - s.chars);
  const int room = kLineCapacity - from;
  const uint8_t* const with = replacement.chars;
  const int with_length = replacement.length;
  uint8_t rest[kLineCapacity + kShortStringCapacity];
  int n = 0;
  int i = from;  // at an occurrence
  for (;;) {
    std::memcpy(rest + n, with, with_length);
    n += with_length;
    ++i;
    // The characters up to the next occurrence, as far as the line and the room go.
    const int stop = length - i < room - n ? length : i + room - n;
    while (i < stop && s.chars[i] != ch) rest[n++] = s.chars[i++];
    if (i >= stop) break;
  }
  // n may pass the room by up to 254 bytes: the splice makes the final cut at the capacity.
  SpliceBounded(s, from, length - from, rest, n, kLineCapacity);
  return true;
}

void ConvertHeading(ShortString& s) {
  ReplaceAll(kPercent, kOpenBrace, s);
  ReplaceAll(kColon, kColonByte, s);
  InsertAt(kHeadingSuffix, s, kLineCapacity, static_cast<int16_t>(s.length + 1));
}

// ":" is dropped, the name encoded, ".topic " put in front, and the whole cut at the capacity.
void ConvertTopicHeader(ShortString& s) {
  uint8_t line[sizeof kTopicPrefix.chars + kEncodedRoom];
  std::memcpy(line, kTopicPrefix.chars, kTopicPrefix.length);
  bool changed;
  const int total =
      kTopicPrefix.length + EncodeName(rules::kHeaderNameTable, s.chars + 1, s.length - 1,
                                       line + kTopicPrefix.length, &changed);
  s.length = static_cast<uint8_t>(total < kLineCapacity ? total : kLineCapacity);
  CopyShort(s.chars, line, s.length);
}

// The reference whose text lies between the tildes at positions p and q: braces in place of
// the tildes and, when the encoding changed the name, a colon and the encoded name inserted
// before the "}", pushing the rest of the line off its end as InsertAt does. (The rules cut the
// name at 255 characters and JoinBounded keeps 254 of them after the colon; neither cut shows,
// as the "{" and at least one character stand before the insertion.) Gives the position after
// which the next "~" may lie: that of the "}", or the end of the line when the "}" is gone.
uint8_t EncodeReference(ShortString& s, uint8_t p, uint8_t q) {
  uint8_t source[1 + kEncodedRoom];
  source[0] = kColonChar;
  bool changed;
  const int source_length =
      1 + EncodeName(rules::kReferenceNameTable, s.chars + p, q - p - 1, source + 1, &changed);
  s.At(p) = rules::kOpenBraceText;
  s.At(q) = rules::kCloseBraceText;
  if (!changed) return q;

  // InsertAt(":" + name, s, 255, q), from the buffer the name was encoded into.
  const int head = q - 1;
  const int inserted = SpliceBounded(s, head, 0, source, source_length, kLineCapacity);
  const bool brace_kept = head + inserted < s.length;
  return static_cast<uint8_t>(brace_kept ? head + inserted + 1 : s.length);
}

// PosFrom("~", s, start), by its direct scan.
uint8_t NextTilde(const ShortString& s, uint8_t start) {
  if (start >= s.length) return 0;
  const void* hit = std::memchr(s.chars + start, kTildeChar, s.length - start);
  return hit == nullptr ? 0 : static_cast<uint8_t>(static_cast<const uint8_t*>(hit) - s.chars + 1);
}

void ConvertCrossReferences(ShortString& s) {
  uint8_t p = 0;
  for (;;) {
    p = NextTilde(s, p);
    if (p == 0) return;
    const uint8_t q = NextTilde(s, p);
    if (q == 0) return;  // a lone "~" stays as it is
    if (q == p + 1) {    // "~~" opens nothing; pairing goes on after the second tilde
      p = q;
      continue;
    }
    // The rules search on after the "{"; neither the text nor the name holds a "~", so the
    // search may as well start after the "}".
    p = EncodeReference(s, p, q);
  }
}

// ConvertLine for a line whose MarkupIn bits are `markup`. None of the rules brings in a
// character another one looks for ("@", "^" and braces become blanks and bytes above 127), so
// the one scan tells which of them have work to do.
void ConvertScannedLine(ShortString& s, unsigned markup) {
  if ((markup & kHasAtOrCaret) != 0) {
    ReplaceOneChar(kAtChar, kBlank, s);
    ReplaceOneChar(kCaretChar, kBlank, s);
  }
  if ((markup & kHasBrace) != 0) {
    ReplaceOneChar(kOpenBraceChar, kOpenBraceByte, s);
    ReplaceOneChar(kCloseBraceChar, kCloseBraceByte, s);
  }
  if (StartsWith(s, kHeadingMark)) {
    if ((markup & kHasTilde) == 0) {
      ConvertHeading(s);
      return;
    }
    // A heading that holds a reference is plain text: its "%" become blanks.
    ReplaceAll(kPercent, kBlank, s);
  } else if (StartsWith(s, kTopicMark)) {
    ConvertTopicHeader(s);
    return;
  }
  if ((markup & kHasTilde) != 0) ConvertCrossReferences(s);
}

}  // namespace

bool ReplaceAll(const ShortString& pattern, const ShortString& replacement, ShortString& s) {
  if (pattern.length == 1 && replacement.length >= 1 &&
      std::memchr(replacement.chars + 1, pattern.chars[0], replacement.length - 1) == nullptr) {
    return ReplaceOneChar(pattern.chars[0], replacement, s);
  }
  bool replaced = false;
  uint8_t p = 0;
  while ((p = PosFrom(pattern, s, p)) != 0) {
    DeleteAt(s, p, pattern.length);
    InsertAt(replacement, s, kLineCapacity, p);
    replaced = true;
  }
  return replaced;
}

void ConvertLine(ShortString& s) {
  ConvertScannedLine(s, MarkupIn(s));
}

void ConvertSourceLine(ShortString& line) {
  // One scan tells whether the line holds a tab (a line without one is its own expansion) and
  // which markup it holds. The expansion keeps every character of the line unless it reaches
  // the last tab stops, so only a line that long is scanned again.
  unsigned markup = MarkupIn(line);
  if ((markup & kHasTab) != 0) {
    AssignBounded(line, ExpandTabs(line, kTabWidth), kLineCapacity);
    markup = line.length < kExpansionCutFrom ? markup & ~kHasTab : MarkupIn(line);
  }
  ConvertScannedLine(line, markup);
}

}  // namespace tv2bk
