// convert-line: prints one line of Tavimo help markup converted into the BRISKEL markup, the
// way tv2bk converts each line of a file. The line is the first argument (a fixed example line
// without one); like every line of the library it holds at most 255 characters, the rest is cut.
#include <tv2bk/convert_line.h>
#include <tv2bk/short_string.h>

#include <cstdio>

int main(int argc, char** argv) {
  tv2bk::ShortString line = tv2bk::ShortString::From(argc > 1 ? argv[1] : "See ~Main Menu~ {now}");
  tv2bk::ConvertSourceLine(line);  // tabs expanded as the command expands them, then the rules
  std::fwrite(line.chars, 1, line.length, stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
