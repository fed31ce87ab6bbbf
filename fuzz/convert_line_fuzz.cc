// Fuzz target: one line through the pipeline the run applies to every line it reads,
// ConvertSourceLine, checked against its two steps taken apart (ExpandTabs, then ConvertLine).
// The input is the line (its first 255 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tv2bk/convert_line.h"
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
  // "@" and "^" become blanks before any other rule runs, and no rule writes either of them.
  Check(first->View().find_first_of("@^") == std::string_view::npos, "an @ or ^ survived");
  return 0;
}
