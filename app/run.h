// The conversion run: banner, arguments, the two files, the per-line loop with its progress
// percentage, and the exit code; or the text of --help or --version. All state is static and fixed
// in size; nothing is allocated. Failures end in a message and kExitFailure, never in an exception;
// no byte goes into the input.
#ifndef TV2BK_APP_RUN_H_
#define TV2BK_APP_RUN_H_

#include <cstdint>
#include <string_view>

namespace tv2bk {

// The arguments after the program name. `--help` and `--version` before a `--` are options; the
// first `--` ends them; every other word is a file name. Of the names the first two are kept
// (empty when missing) and all are counted, an empty one too.
struct CommandArguments {
  int count = 0;  // file names
  std::string_view first;
  std::string_view second;
  bool help = false;
  bool version = false;
  bool options_ended = false;
};

// Takes the next word of the command line into `args`.
void AddArgument(CommandArguments& args, std::string_view word);

// Runs one conversion and returns the process exit code (an ExitCode). The standard files must
// be open.
int RunConversion(const CommandArguments& args);

}  // namespace tv2bk

#endif  // TV2BK_APP_RUN_H_
