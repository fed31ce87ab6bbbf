// Fuzz target: for a text without tabs, ExpandTabs undoes CompressTabs at the same width. The
// first input byte picks the width (1 to 255); the rest is the text, every tab in it taken as a
// blank, cut at 255 characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tv2bk/short_string.h"
#include "tv2bk/tabs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tv2bk::fuzz::Check;
  tv2bk::fuzz::ByteReader input(data, size);
  const auto width = static_cast<uint8_t>(1 + input.Byte() % 255);
  std::string text = input.Bytes(tv2bk::kShortStringCapacity);
  for (char& c : text) {
    if (c == static_cast<char>(tv2bk::kTabChar)) c = static_cast<char>(tv2bk::kBlankChar);
  }
  const tv2bk::ShortString s = tv2bk::ShortString::From(text);
  const tv2bk::ShortString compressed = tv2bk::CompressTabs(s, width);
  Check(compressed.length <= s.length, "compression made the text longer");
  const tv2bk::ShortString expanded = tv2bk::ExpandTabs(compressed, width);
  Check(expanded.View() == s.View(), "expanding the compressed text did not give it back");
  return 0;
}
