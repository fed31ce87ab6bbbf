// The tv2bk command on Windows: the command line arrives as one text, and its words are found
// here by the run's own rules, with no quoting, rather than by the C runtime's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>

#include "app/command_tail.h"
#include "app/exit_code.h"
#include "app/run.h"
#include "textio/os-win32.h"
#include "textio/text_file.h"

namespace {

// The longest command line Windows passes, in UTF-16 units; each takes at most
// kMaxNameBytesPerUnit bytes.
constexpr int kMaxCommandLineUnits = 32767;
char command_line_bytes[kMaxCommandLineUnits * tv2bk::kMaxNameBytesPerUnit + 1];

// The command line in the code page that names are opened in, never with a look-alike in place
// of a character that code page lacks. False only when the conversion itself fails; the buffer
// holds the longest command line.
bool CommandLineInCodePage(std::string_view* command_line) {
  const int n = tv2bk::OsWideToNames(GetCommandLineW(), command_line_bytes,
                                     static_cast<int>(sizeof command_line_bytes));
  if (n < 0) return false;
  *command_line = std::string_view(command_line_bytes, static_cast<size_t>(n));
  return true;
}

}  // namespace

int main() {
  // A drive that is not ready or a write-protected disk makes the call fail with its code
  // instead of asking the user what to do.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // Words that cannot be read must not make a run without words, which ends in success.
  std::string_view command_line;
  if (!CommandLineInCodePage(&command_line)) return tv2bk::kExitFailure;
  const tv2bk::CommandArguments args =
      tv2bk::SplitCommandTail(tv2bk::SkipProgramName(command_line));

  tv2bk::OpenStandardFiles();
  tv2bk::ExitOnInterrupt(tv2bk::kExitInterrupted);
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}
