// SPDX-License-Identifier: MIT
// For the tests and the fuzz target: the command's conversion loop run twice over one input,
// once line by line only and once with the fast path, in lockstep. After every step of the fast
// side, both must stand at the same input position with the same buffers, the same bytes
// handed to the output and console files, and in the end the same files. Test code only.
#ifndef TV2BK_APP_FAST_PATH_LOCKSTEP_H_
#define TV2BK_APP_FAST_PATH_LOCKSTEP_H_

#include <cstdint>
#include <string>

#include "app/progress.h"
#include "textio/text_file.h"

namespace tv2bk {

struct LockstepFiles {
  std::string input;
  std::string exact_output, exact_console;
  std::string fast_output, fast_console;
};

struct LockstepSetup {
  ConsoleKind console = ConsoleKind::kOther;
  // 1 to kFileBufferSize bytes each, the run's size by default.
  uint16_t input_buffer = kFileBufferSize;
  uint16_t output_buffer = kFileBufferSize;
};

struct LockstepResult {
  std::string difference;  // "" when both runs agree at every step, else what differed first
  int fast_lines = 0;      // how many lines the fast path converted
  int lines = 0;           // how many the exact side converted in all
};

LockstepResult CompareFastWithExact(const LockstepFiles& files, const LockstepSetup& setup);

}  // namespace tv2bk

#endif  // TV2BK_APP_FAST_PATH_LOCKSTEP_H_
