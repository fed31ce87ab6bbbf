// Fuzz target: sequences of the bounded-string operations and the searches over ShortString,
// run side by side on four ShortString registers and on a model of each in std::string. The
// model is written from the operations' stated clamping and cutting rules; after every step the
// registers must equal their models and every search must give the model's answer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tv2bk/pos_search.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

using fuzz::Check;

constexpr size_t kCapacity = kShortStringCapacity;

// The model: plain strings, positions from 1, arithmetic in int so nothing wraps.
namespace model {

std::string Cut(const std::string& s, size_t capacity) {
  return s.substr(0, std::min(s.size(), capacity));
}

std::string CopySub(const std::string& s, int index, int count) {
  count = std::max(count, 0);  // a count below 0 counts as 0
  index = std::max(index, 1);  // an index below 1 counts as 1, the count stays
  if (index > static_cast<int>(s.size())) return {};
  return s.substr(index - 1, std::min<size_t>(count, s.size() - index + 1));
}

void DeleteAt(std::string& s, int index, int count) {
  if (index < 1) {  // the deletion starts at 1 and the count loses what lay before it
    count -= 1 - index;
    index = 1;
  }
  const int length = static_cast<int>(s.size());
  if (count <= 0 || index > length) return;
  if (index + count - 1 >= length) {
    s.resize(index - 1);
  } else {
    s.erase(index - 1, count);
  }
}

void InsertAt(const std::string& source, std::string& s, size_t capacity, int index) {
  if (source.empty()) return;
  const int k = std::clamp(index, 1, static_cast<int>(s.size()) + 1);
  if (k > static_cast<int>(capacity)) return;  // appending to a full string changes nothing
  s = Cut(s.substr(0, k - 1) + source + s.substr(k - 1), capacity);
}

bool OccursAt(const std::string& pattern, const std::string& s, size_t p) {
  return p >= 1 && p - 1 + pattern.size() <= s.size() &&
         s.compare(p - 1, pattern.size(), pattern) == 0;
}

int FindSub(const std::string& pattern, const std::string& s) {
  if (pattern.empty()) return 0;
  for (size_t p = 1; p <= s.size(); ++p) {
    if (OccursAt(pattern, s, p)) return static_cast<int>(p);
  }
  return 0;
}

int PosFrom(const std::string& pattern, const std::string& s, int start) {
  if (start >= static_cast<int>(s.size())) return 0;  // also for the empty pattern
  if (pattern.empty()) return start + 1;
  for (size_t p = start + 1; p <= s.size(); ++p) {
    if (OccursAt(pattern, s, p)) return static_cast<int>(p);
  }
  return 0;
}

int PosBackFrom(const std::string& pattern, const std::string& s, int from) {
  if (from == 0 || from > static_cast<int>(s.size())) return 0;
  if (pattern.empty()) return from;
  // The occurrence must end at or before From: it begins at From - m + 1 at the latest.
  for (int p = from - static_cast<int>(pattern.size()) + 1; p >= 1; --p) {
    if (OccursAt(pattern, s, p)) return p;
  }
  return 0;
}

int CountOccurrences(const std::string& pattern, const std::string& s) {
  int count = 0;
  for (size_t p = 1; p <= s.size(); ++p) count += OccursAt(pattern, s, p) ? 1 : 0;
  return count;
}

std::string RemoveChar(char ch, std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ch), s.end());
  return s;
}

std::string ReplaceChar(char old_ch, char new_ch, std::string s) {
  std::replace(s.begin(), s.end(), old_ch, new_ch);
  return s;
}

}  // namespace model

enum Op : uint8_t {
  kLoad,
  kLoadRepeated,
  kAssignBounded,
  kJoinBounded,
  kCopySub,
  kDeleteAt,
  kInsertAt,
  kFindSub,
  kPosFrom,
  kPosFirst,
  kPosBackFrom,
  kPosLast,
  kCountOccurrences,
  kRemoveChar,
  kReplaceChar,
  kOpCount
};

constexpr size_t kRegisters = 4;

struct Machine {
  std::array<ShortString, kRegisters> reg{};
  std::array<std::string, kRegisters> want{};

  void Step(fuzz::ByteReader& in) {
    const uint8_t op = in.Byte() % kOpCount;
    const size_t a = in.Byte() % kRegisters;
    const size_t b = in.Byte() % kRegisters;  // may be a itself: aliasing is allowed
    switch (op) {
      case kLoad: {
        const std::string text = in.Bytes(in.Byte());
        reg[a] = ShortString::From(text);
        want[a] = model::Cut(text, kCapacity);
        break;
      }
      case kLoadRepeated: {
        const std::string text(in.Byte(), static_cast<char>(in.Byte()));
        reg[a] = ShortString::From(text);
        want[a] = text;
        break;
      }
      case kAssignBounded: {
        const uint8_t capacity = in.Byte();
        AssignBounded(reg[a], reg[b], capacity);
        want[a] = model::Cut(want[b], capacity);
        break;
      }
      case kJoinBounded: {
        const size_t dest = in.Byte() % kRegisters;
        reg[dest] = JoinBounded(reg[a], reg[b]);
        want[dest] = model::Cut(want[a] + want[b], kCapacity);  // Left is never cut
        break;
      }
      case kCopySub: {
        const int16_t index = in.Index();
        const int16_t count = in.Index();
        reg[b] = CopySub(reg[a], index, count);
        want[b] = model::CopySub(want[a], index, count);
        break;
      }
      case kDeleteAt: {
        const int16_t index = in.Index();
        const int16_t count = in.Index();
        DeleteAt(reg[a], index, count);
        model::DeleteAt(want[a], index, count);
        break;
      }
      case kInsertAt: {
        const uint8_t capacity = in.Byte();
        const int16_t index = in.Index();
        const std::string source = want[a];  // copied first: b may be a
        InsertAt(reg[a], reg[b], capacity, index);
        model::InsertAt(source, want[b], capacity, index);
        break;
      }
      case kFindSub:
        Check(FindSub(reg[a], reg[b]) == model::FindSub(want[a], want[b]), "FindSub");
        break;
      case kPosFrom: {
        const uint8_t start = in.Byte();
        Check(PosFrom(reg[a], reg[b], start) == model::PosFrom(want[a], want[b], start), "PosFrom");
        break;
      }
      case kPosFirst:
        Check(PosFirst(reg[a], reg[b]) == model::PosFrom(want[a], want[b], 0), "PosFirst");
        break;
      case kPosBackFrom: {
        const uint8_t from = in.Byte();
        Check(PosBackFrom(reg[a], reg[b], from) == model::PosBackFrom(want[a], want[b], from),
              "PosBackFrom");
        break;
      }
      case kPosLast:
        Check(PosLast(reg[a], reg[b]) ==
                  model::PosBackFrom(want[a], want[b], static_cast<int>(want[b].size())),
              "PosLast");
        break;
      case kCountOccurrences:
        Check(CountOccurrences(reg[a], reg[b]) == model::CountOccurrences(want[a], want[b]),
              "CountOccurrences");
        break;
      case kRemoveChar: {
        const auto ch = static_cast<char>(in.Byte());
        reg[b] = RemoveChar(static_cast<uint8_t>(ch), reg[a]);
        want[b] = model::RemoveChar(ch, want[a]);
        break;
      }
      case kReplaceChar: {
        const auto old_ch = static_cast<char>(in.Byte());
        const auto new_ch = static_cast<char>(in.Byte());
        reg[b] = ReplaceChar(static_cast<uint8_t>(old_ch), static_cast<uint8_t>(new_ch), reg[a]);
        want[b] = model::ReplaceChar(old_ch, new_ch, want[a]);
        break;
      }
      default:
        break;
    }
    for (size_t r = 0; r < kRegisters; ++r) {
      Check(reg[r].View() == want[r], "a register differs from its model");
    }
  }
};

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv2bk::fuzz::ByteReader input(data, size);
  tv2bk::Machine machine;
  while (!input.Empty()) machine.Step(input);
  return 0;
}
