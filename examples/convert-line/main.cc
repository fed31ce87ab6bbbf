// convert-line: prints one line of Tavimo help markup converted into the BRISKEL markup, the
// way tv2bk converts each line of a file. The line is the first argument (a fixed example line
// without one); like every line of the library it holds at most 255 characters, the rest is cut.
#include <cstdint>
#include <cstdio>

#include "app/convert_line.h"
#include "strutil/short_string.h"
#include "strutil/tabs.h"

int main(int argc, char** argv) {
  constexpr uint8_t kTabWidth = 8;
  tv2bk::ShortString line = tv2bk::ShortString::From(argc > 1 ? argv[1] : "See ~Main Menu~ {now}");
  line = tv2bk::ExpandTabs(line, kTabWidth);
  tv2bk::ConvertLine(line);
  std::fwrite(line.chars, 1, line.length, stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
