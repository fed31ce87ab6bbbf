// The tv2bk-check command on POSIX.
#include <string_view>
#include <vector>

#include "check/check.h"
#include "textio/text_file.h"

// Opens the standard files, which RunCheck needs, around its call and drops the program's name
// from the arguments.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tv2bk::OpenStandardFiles();
  const int code = tv2bk::RunCheck(args);
  tv2bk::CloseStandardFiles();
  return code;
}
