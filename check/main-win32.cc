// The tv2bk-check command on Windows. Unlike tv2bk, whose command line keeps the rules of its
// origins, a new command takes its arguments as the C runtime splits them, quotes included, as
// other Windows tools do.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>
#include <vector>

#include "check/check.h"
#include "textio/text_file.h"

int main(int argc, char** argv) {
  // A drive that is not ready or a write-protected disk makes the call fail with its code
  // instead of asking the user what to do.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tv2bk::OpenStandardFiles();
  const int code = tv2bk::RunCheck(args);
  tv2bk::CloseStandardFiles();
  return code;
}
