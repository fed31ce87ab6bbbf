// The tv2bk command on Windows: the command line arrives as one text, and its words are found
// here by the run's own rules, with no quoting, rather than by the C runtime's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>

#include "app/command_tail.h"
#include "app/exit_code.h"
#include "app/run.h"
#include "textio/text_file.h"

namespace {

// The longest command line Windows passes, in UTF-16 units; each becomes at most three bytes.
constexpr int kMaxCommandLineUnits = 32767;
constexpr int kMaxBytesPerUnit = 3;
char command_line_bytes[kMaxCommandLineUnits * kMaxBytesPerUnit + 1];
// No file name holds "*", and no prefix of a path gives it a meaning ("?" would make "\\?\").
constexpr char kNoSuchCharacter[] = "*";

// The command line in the code page that the OS layer opens names in (CreateFileA's). A
// character that code page lacks becomes "*", which no file name may hold, so its open fails.
// GetCommandLineA would put a look-alike in its place instead (the fullwidth f, U+FF46, becomes
// "f", the fullwidth solidus "/"), and the run would read, or replace, a file never named.
// False only when the conversion itself fails; the buffer holds the longest command line.
bool CommandLineInCodePage(std::string_view* command_line) {
  const UINT code_page = GetACP();
  // UTF-8 holds every character, and takes neither the flag nor a replacement character.
  const bool utf8 = code_page == CP_UTF8;
  const int n = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, GetCommandLineW(),
                                    -1, command_line_bytes, sizeof command_line_bytes,
                                    utf8 ? nullptr : kNoSuchCharacter, nullptr);
  if (n <= 0) return false;
  *command_line = std::string_view(command_line_bytes, static_cast<size_t>(n - 1));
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
