#include "app/convert_line.h"

#include <string_view>

#include "strutil/pos_search.h"

namespace tv2bk {
namespace {

constexpr int kLineCapacity = kShortStringCapacity;

constexpr ShortString Literal(std::string_view text) {
  ShortString s{};
  s.length = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) s.chars[i] = static_cast<uint8_t>(text[i]);
  return s;
}

constexpr ShortString Byte(uint8_t b) {
  ShortString s{};
  s.length = 1;
  s.chars[0] = b;
  return s;
}

struct Rule {
  ShortString pattern;
  ShortString replacement;
};

constexpr ShortString kAt = Literal("@");
constexpr ShortString kCaret = Literal("^");
constexpr ShortString kBlank = Literal(" ");
constexpr ShortString kOpenBrace = Literal("{");
constexpr ShortString kCloseBrace = Literal("}");
constexpr ShortString kPercent = Literal("%");
constexpr ShortString kColon = Literal(":");
constexpr ShortString kTilde = Literal("~");
constexpr ShortString kOpenBraceByte = Byte(kLiteralOpenBrace);
constexpr ShortString kCloseBraceByte = Byte(kLiteralCloseBrace);
constexpr ShortString kColonByte = Byte(kLiteralColon);
constexpr ShortString kHeadingSuffix = Literal(":Color_2}");
constexpr ShortString kTopicPrefix = Literal(".topic ");

constexpr uint8_t kHeadingMark = '%';
constexpr uint8_t kTopicMark = ':';

// Topic names, in order. The "," made from ":" comes after the rule for "," and survives.
constexpr Rule kHeaderNameRules[] = {
    {Literal(","), Literal("_")},  {Literal(" "), Literal("_")},   {Literal("-"), Literal("__")},
    {Literal(":"), Literal(",")},  {Literal("."), Literal("Pt")},  {Literal("*"), Literal("St")},
    {Literal("?"), Literal("Qw")}, {Literal("("), Literal("OBr")}, {Literal(")"), Literal("CBr")},
};

// Names of cross-references, in order, after ":" has become the literal colon byte (a change
// that alone does not make the name worth writing).
constexpr Rule kReferenceNameRules[] = {
    {Literal(")"), Literal("CBr")}, {Literal("("), Literal("OBr")}, {Literal("?"), Literal("Qw")},
    {Literal("*"), Literal("St")},  {Literal("."), Literal("Pt")},  {Literal("-"), Literal("__")},
    {Literal(" "), Literal("_")},   {Literal(","), Literal("_")},
};

bool StartsWith(const ShortString& s, uint8_t ch) {
  return s.length > 0 && s.At(1) == ch;
}

void ConvertHeading(ShortString& s) {
  ReplaceAll(kPercent, kOpenBrace, s);
  ReplaceAll(kColon, kColonByte, s);
  InsertAt(kHeadingSuffix, s, kLineCapacity, static_cast<int16_t>(s.length + 1));
}

void ConvertTopicHeader(ShortString& s) {
  DeleteAt(s, 1, 1);
  for (const Rule& rule : kHeaderNameRules) ReplaceAll(rule.pattern, rule.replacement, s);
  InsertAt(kTopicPrefix, s, kLineCapacity, 1);
}

void ConvertCrossReferences(ShortString& s) {
  uint8_t p = 0;
  for (;;) {
    p = PosFrom(kTilde, s, p);
    if (p == 0) return;
    const uint8_t q = PosFrom(kTilde, s, p);
    if (q == 0) return;  // a lone "~" stays as it is
    if (q == p + 1) {    // "~~" opens nothing; pairing goes on after the second tilde
      p = q;
      continue;
    }
    ShortString name;
    AssignBounded(name, CopySub(s, static_cast<int16_t>(p + 1), static_cast<int16_t>(q - p - 1)),
                  kLineCapacity);
    ReplaceAll(kColon, kColonByte, name);
    s.At(p) = '{';
    s.At(q) = '}';
    bool changed = false;
    for (const Rule& rule : kReferenceNameRules) {
      if (ReplaceAll(rule.pattern, rule.replacement, name)) changed = true;
    }
    if (changed) InsertAt(JoinBounded(kColon, name), s, kLineCapacity, q);
    // The next search starts after the "{": neither the text nor the name holds a "~".
  }
}

}  // namespace

bool ReplaceAll(const ShortString& pattern, const ShortString& replacement, ShortString& s) {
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
  ReplaceAll(kAt, kBlank, s);
  ReplaceAll(kCaret, kBlank, s);
  ReplaceAll(kOpenBrace, kOpenBraceByte, s);
  ReplaceAll(kCloseBrace, kCloseBraceByte, s);
  if (StartsWith(s, kHeadingMark)) {
    if (FindSub(kTilde, s) == 0) {
      ConvertHeading(s);
      return;
    }
    // A heading that holds a reference is plain text: its "%" become blanks.
    ReplaceAll(kPercent, kBlank, s);
  } else if (StartsWith(s, kTopicMark)) {
    ConvertTopicHeader(s);
    return;
  }
  ConvertCrossReferences(s);
}

}  // namespace tv2bk
