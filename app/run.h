// The conversion run: banner, arguments, the two files, the per-line loop with its progress
// percentage, and the exit code. All state is static and fixed in size; nothing is allocated.
// Failures end in a message and kExitFailure, never in an exception; no byte goes into the input.
#ifndef TV2BK_APP_RUN_H_
#define TV2BK_APP_RUN_H_

#include <cstdint>
#include <string_view>

namespace tv2bk {

// The words of the command line after the program name: how many there are, and the first two
// (empty when missing). Later words are ignored.
struct CommandArguments {
  int count = 0;
  std::string_view first;
  std::string_view second;
};

// Runs one conversion and returns the process exit code (an ExitCode). The standard files must
// be open.
int RunConversion(const CommandArguments& args);

}  // namespace tv2bk

#endif  // TV2BK_APP_RUN_H_
