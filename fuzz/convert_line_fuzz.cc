// Fuzz target: one line through the pipeline the run applies to every line it reads,
// ConvertSourceLine, checked against its two steps taken apart (ExpandTabs, then ConvertLine),
// and against the same rules without the limit, with and without facts: an unbounded line that
// fits in 255 characters is the bounded one. The input is the line (its first 255 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/line_facts.h"
#include "tv2bk/short_string.h"
#include "tv2bk/tabs.h"

namespace tv2bk {
namespace {

// The line lives alone in a heap block of exactly its size: a byte written past the 255th
// character is an overflow that AddressSanitizer reports. Its length is a byte, so that is how
// "more than 255 characters" would show.
std::unique_ptr<ShortString> ConvertAsTheRunDoes(std::string_view text) {
  auto line = std::make_unique<ShortString>(ShortString::From(text));
  ConvertSourceLine(*line);
  return line;
}

// The same line through the two steps one after the other, with no scan shared between them.
std::unique_ptr<ShortString> ConvertStepByStep(std::string_view text) {
  auto line = std::make_unique<ShortString>(ShortString::From(text));
  const ShortString expanded = ExpandTabs(*line, kTabWidth);
  fuzz::Check(std::memchr(expanded.chars, kTabChar, expanded.length) == nullptr,
              "a tab survived the expansion");
  AssignBounded(*line, expanded, kShortStringCapacity);
  ConvertLine(*line);
  return line;
}

// The unbounded conversions of `text`, checked against each other and against `bounded`, its
// bounded conversion. Each buffer is a heap block of exactly its room.
void CheckUnbounded(std::string_view text, const ShortString& bounded) {
  using fuzz::Check;
  const ShortString piece = ShortString::From(text);
  auto out = std::make_unique<uint8_t[]>(kUnboundedLineRoom);
  const int length = ConvertSourceLineUnbounded(piece, out.get());
  const std::string_view unbounded(reinterpret_cast<const char*>(out.get()), length);
  Check(length >= bounded.length, "the unbounded line is shorter than the bounded one");
  if (length <= kShortStringCapacity) {
    Check(unbounded == bounded.View(), "an unbounded line that fits is not the bounded one");
  }
  auto facts = std::make_unique<LineFacts>();
  ConvertSourceLineWithFacts(piece, *facts);
  Check(facts->Unbounded() == unbounded, "with facts the unbounded line differs");
  for (int i = 0; i < facts->unbounded_length; ++i) {
    Check(facts->origin[i] == kInsertedByte || facts->origin[i] < piece.length,
          "a byte's origin lies outside the piece");
  }
  // A line without tabs goes through the other entry the same.
  if (std::memchr(piece.chars, kTabChar, piece.length) == nullptr) {
    const int n = ConvertLineUnbounded(piece.chars, piece.length, out.get());
    Check(std::string_view(reinterpret_cast<const char*>(out.get()), n) == facts->Unbounded(),
          "ConvertLineUnbounded differs from ConvertSourceLineUnbounded");
  }
}

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tv2bk::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = tv2bk::ConvertAsTheRunDoes(text);
  const auto second = tv2bk::ConvertAsTheRunDoes(text);
  Check(first->View() == second->View(), "the same line converted twice differs");
  Check(first->View() == tv2bk::ConvertStepByStep(text)->View(),
        "the pipeline differs from its steps taken apart");
  tv2bk::CheckUnbounded(text, *first);
  // "@" and "^" become blanks before any other rule runs, and no rule writes either of them.
  Check(first->View().find_first_of("@^") == std::string_view::npos, "an @ or ^ survived");
  return 0;
}
