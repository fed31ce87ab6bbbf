// The tv2bk command on Windows: the command line arrives as one text, and its words are found
// here by the run's own rules, with no quoting, rather than by the C runtime's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>

#include "app/command_tail.h"
#include "app/exit_code.h"
#include "app/run.h"
#include "textio/text_file.h"

int main() {
  // A drive that is not ready or a write-protected disk makes the call fail with its code
  // instead of asking the user what to do.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  const std::string_view command_line = GetCommandLineA();
  const tv2bk::CommandArguments args =
      tv2bk::SplitCommandTail(tv2bk::SkipProgramName(command_line));

  tv2bk::OpenStandardFiles();
  tv2bk::ExitOnInterrupt(tv2bk::kExitInterrupted);
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}
