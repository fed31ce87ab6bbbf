#include "app/terminal_name.h"

#include <cstdint>

#include "tv2bk/diagnostic.h"

namespace tv2bk {
namespace {

constexpr uint8_t kLastC1 = 0x9F;
constexpr uint8_t kC1Lead = 0xC2;  // U+0080 to U+009F are C2 80 to C2 9F
constexpr uint8_t kFirstContinuation = 0x80;
constexpr uint8_t kLastContinuation = 0xBF;

// The lead bytes of valid sequences of two to four bytes, each with the range its second byte
// must lie in: the narrow ranges rule out overlong forms, surrogates and code points beyond
// U+10FFFF. Every later byte is a continuation byte.
struct LeadRule {
  uint8_t first_lead;
  uint8_t last_lead;
  uint8_t length;
  uint8_t second_low;
  uint8_t second_high;
};
constexpr LeadRule kLeadRules[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool InRange(uint8_t byte, uint8_t low, uint8_t high) {
  return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence of two to four bytes at the start of `text`, or 0.
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (const LeadRule& rule : kLeadRules) {
    if (!InRange(byte(0), rule.first_lead, rule.last_lead)) continue;
    if (text.size() < rule.length || !InRange(byte(1), rule.second_low, rule.second_high)) {
      return 0;
    }
    for (size_t i = 2; i < rule.length; ++i) {
      if (!InRange(byte(i), kFirstContinuation, kLastContinuation)) return 0;
    }
    return rule.length;
  }
  return 0;
}

}  // namespace

NamePiece NextNamePiece(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (byte < kFirstContinuation) {
      if (byte < kFirstPrintable || byte == kDelete) return {i, 1};
      ++i;
      continue;
    }
    // Not substr, whose range check would link the exception machinery into the command.
    const size_t length = SequenceLength(std::string_view(name.data() + i, name.size() - i));
    if (length == 0) {
      if (byte <= kLastC1) return {i, 1};  // a stray byte a terminal may take as a C1 control
      ++i;                                 // any other stray byte is no control
    } else if (byte == kC1Lead && static_cast<uint8_t>(name[i + 1]) <= kLastC1) {
      return {i, 2};
    } else {
      i += length;
    }
  }
  return {i, 0};
}

}  // namespace tv2bk
