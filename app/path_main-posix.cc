// SPDX-License-Identifier: MIT
// tv2bk-path, for the command-line tests: the tv2bk command with its conversion path chosen,
// so that the fast path can be compared with the loop alone, and each way of marking blocks
// with the others, on every kind of console.
// Usage: tv2bk-path exact|scalar|sse2|avx2 [tv2bk's arguments]; exit 77 when this processor
// cannot run the form asked for.
#include <cstring>

#include "app/exit_code.h"
#include "app/fast_path.h"
#include "app/run.h"
#include "markup/block_scan.h"
#include "textio/text_file.h"

namespace {

constexpr int kExitSkipped = 77;

struct Choice {
  const char* name;
  tv2bk::BlockScanForm form;
};

constexpr Choice kForms[] = {{"scalar", tv2bk::BlockScanForm::kScalar},
                             {"sse2", tv2bk::BlockScanForm::kSse2},
                             {"avx2", tv2bk::BlockScanForm::kAvx2}};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return tv2bk::kExitFailure;
  if (std::strcmp(argv[1], "exact") == 0) {
    tv2bk::EnableFastPath(false);
  } else {
    bool known = false;
    for (const Choice& choice : kForms) {
      if (std::strcmp(argv[1], choice.name) != 0) continue;
      if (!tv2bk::UseBlockScanForm(choice.form)) return kExitSkipped;
      known = true;
    }
    if (!known) return tv2bk::kExitFailure;
  }
  tv2bk::CommandArguments args;
  for (int i = 2; i < argc; ++i) tv2bk::AddArgument(args, argv[i]);

  tv2bk::OpenStandardFiles();
  tv2bk::ExitOnInterrupt(tv2bk::kExitInterrupted);
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}
