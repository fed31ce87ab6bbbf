/*
 * Cuts command-line text into views without copying: one function drops the program name, the
 * other passes each remaining word to AddArgument, which collects the result.
 */
#include "app/command_tail.h"

#include <cstddef>

namespace tv2bk {
namespace {

constexpr unsigned char kLastSeparator = ' ';  // 0 to 32 separate words

bool IsWordByte(char c) {
  // Without the cast, a signed char would make bytes above 127 negative, and they would split
  // words.
  return static_cast<unsigned char>(c) > kLastSeparator;
}

}  // namespace

CommandArguments SplitCommandTail(std::string_view tail) {
  CommandArguments args;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && !IsWordByte(tail[i])) ++i;
    // Trailing separators end here, so no empty word is added.
    if (i == tail.size()) break;
    const size_t start = i;
    while (i < tail.size() && IsWordByte(tail[i])) ++i;
    AddArgument(args, tail.substr(start, i - start));
  }
  return args;
}

std::string_view SkipProgramName(std::string_view command_line) {
  if (!command_line.empty() && command_line[0] == '"') {
    const size_t close = command_line.find('"', 1);
    return close == std::string_view::npos ? std::string_view() : command_line.substr(close + 1);
  }
  const size_t end = command_line.find_first_of(" \t");
  return end == std::string_view::npos ? std::string_view() : command_line.substr(end);
}

}  // namespace tv2bk
