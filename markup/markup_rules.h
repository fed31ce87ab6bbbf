// The markup rules as data, written down once for the converter and the per-line analysis: the
// marks that make a line a heading or a topic header, the text the rules add, and the name rules
// folded into per-byte tables at compile time, with the name encoding over them. Private to the
// library (markup/, analysis/); EncodeName takes a name of any length, the caller gives the room
// (EncodeRoom).
#ifndef TV2BK_MARKUP_MARKUP_RULES_H_
#define TV2BK_MARKUP_MARKUP_RULES_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "tv2bk/rule_bytes.h"
#include "tv2bk/tabs.h"

namespace tv2bk::rules {

// A line that starts with one of these is a heading or a topic header.
inline constexpr uint8_t kHeadingMark = '%';
inline constexpr uint8_t kTopicMark = ':';

// The ":" that headings and reference names write as kLiteralColon, and that separates a
// reference's text from its name in the output.
inline constexpr uint8_t kColonChar = ':';
// What "@" and "^" become everywhere, and the "%" of a heading that holds a reference, is
// kBlankChar (tv2bk/tabs.h).
// What a heading's "%" become, and the tildes around a cross-reference.
inline constexpr uint8_t kOpenBraceText = kOpenBraceChar;
inline constexpr uint8_t kCloseBraceText = kCloseBraceChar;

// A topic header's line starts with this instead of its ":"; a heading ends with this.
inline constexpr std::string_view kTopicPrefix = ".topic ";
inline constexpr std::string_view kHeadingSuffix = ":Color_2}";

// Whether `out`, a byte of a converted line that stands for the input byte `in`, was written by a
// rule that replaces one character by another: the blanks of "@" and "^" (or what a topic name
// makes of them), the literal bytes of the braces and of a colon, and the blanks that the "%" of
// a heading with a reference becomes.
constexpr bool IsReplacedByte(uint8_t in, uint8_t out) {
  return in == kAtChar || in == kCaretChar || in == kOpenBraceChar || in == kCloseBraceChar ||
         (in == kColonChar && out == kLiteralColon) || (in == kHeadingMark && out == kBlankChar);
}

// One name rule: every `pattern` of the name becomes `replacement`.
struct NameRule {
  uint8_t pattern;
  std::string_view replacement;
};

// Topic names, in order. The "," made from ":" comes after the rule for "," and survives.
inline constexpr NameRule kHeaderNameRules[] = {
    {',', "_"},  {' ', "_"},  {'-', "__"},  {':', ","},   {'.', "Pt"},
    {'*', "St"}, {'?', "Qw"}, {'(', "OBr"}, {')', "CBr"},
};

// Names of cross-references, in order, after ":" has become the literal colon byte (a change
// that alone does not make the name worth writing).
inline constexpr NameRule kReferenceNameRules[] = {
    {')', "CBr"}, {'(', "OBr"}, {'?', "Qw"}, {'*', "St"},
    {'.', "Pt"},  {'-', "__"},  {' ', "_"},  {',', "_"},
};

// Each table of name rules folded into one table: what each byte of a name becomes, and
// whether that counts as a change. Every rule is a ReplaceAll of one character by text that
// does not hold it, which replaces each occurrence once, from left to right; and no replacement
// holds a character that a later rule of its table looks for (the "," that header rule 4 makes
// comes after rule 1). So the rules in turn replace each character of the name by its code in
// this table; on a line of 255 characters only the first 255 of that survive, as a cut made by
// one rule is what the same cut would leave of the whole.
inline constexpr int kByteValues = 256;
inline constexpr int kCodeBytes = 4;  // each replacement is stored, and copied, four bytes long
inline constexpr int kLongestReplacement = 3;

struct NameTable {
  uint8_t bytes[kByteValues][kCodeBytes];
  uint8_t length[kByteValues];
  uint8_t changes[kByteValues];  // 1 when the byte counts as a change
};

template <size_t kRules>
constexpr NameTable MakeNameTable(const NameRule (&rules)[kRules]) {
  NameTable table{};
  for (int c = 0; c < kByteValues; ++c) {
    table.bytes[c][0] = static_cast<uint8_t>(c);
    table.length[c] = 1;
  }
  for (const NameRule& rule : rules) {
    const uint8_t c = rule.pattern;
    for (size_t i = 0; i < rule.replacement.size(); ++i) {
      table.bytes[c][i] = static_cast<uint8_t>(rule.replacement[i]);
    }
    table.length[c] = static_cast<uint8_t>(rule.replacement.size());
    table.changes[c] = 1;
  }
  return table;
}

// What the folding takes: distinct patterns, and replacements of 1 to kLongestReplacement
// characters that hold neither their own pattern nor that of a later rule.
template <size_t kRules>
constexpr bool FoldsIntoOneTable(const NameRule (&rules)[kRules]) {
  for (size_t i = 0; i < kRules; ++i) {
    const std::string_view with = rules[i].replacement;
    if (with.empty() || with.size() > kLongestReplacement) return false;
    for (size_t j = i; j < kRules; ++j) {
      if (with.find(static_cast<char>(rules[j].pattern)) != std::string_view::npos) return false;
      if (j > i && rules[j].pattern == rules[i].pattern) return false;
    }
  }
  return true;
}
static_assert(FoldsIntoOneTable(kHeaderNameRules));
static_assert(FoldsIntoOneTable(kReferenceNameRules));

inline constexpr NameTable kHeaderNameTable = MakeNameTable(kHeaderNameRules);

// Reference names start with rule 0, ":" to the colon byte, which is no change (and which no
// later rule looks for).
template <size_t kRules>
constexpr bool LooksFor(const NameRule (&rules)[kRules], uint8_t c) {
  return std::any_of(std::begin(rules), std::end(rules),
                     [c](const NameRule& rule) { return rule.pattern == c; });
}
static_assert(!LooksFor(kReferenceNameRules, kColonChar) &&
              !LooksFor(kReferenceNameRules, kLiteralColon));

constexpr NameTable MakeReferenceNameTable() {
  NameTable table = MakeNameTable(kReferenceNameRules);
  table.bytes[kColonChar][0] = kLiteralColon;
  return table;
}

inline constexpr NameTable kReferenceNameTable = MakeReferenceNameTable();

// The room EncodeName needs for a name of `length` bytes: the longest replacement for each, and
// the whole code the last one is stored with.
constexpr int EncodeRoom(int length) {
  return kLongestReplacement * length + kCodeBytes;
}

// Writes the encoding of the `length` bytes at `name` to `out` (EncodeRoom(length) bytes, not
// overlapping `name`) and gives its length; sets `changed` when a byte that counts as a change
// was met. Each code is stored whole in one move; what is not its replacement is overwritten by
// the next one.
inline int EncodeName(const NameTable& table, const uint8_t* name, int length, uint8_t* out,
                      bool* changed) {
  uint8_t* at = out;
  unsigned changes = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t c = name[i];
    std::memcpy(at, table.bytes[c], kCodeBytes);
    at += table.length[c];
    changes |= table.changes[c];
  }
  *changed = changes != 0;
  return static_cast<int>(at - out);
}

}  // namespace tv2bk::rules

#endif  // TV2BK_MARKUP_MARKUP_RULES_H_
