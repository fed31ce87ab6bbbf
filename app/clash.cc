// SPDX-License-Identifier: MIT
#include "app/clash.h"

namespace tv2bk {

// The input is checked first, so `output_shares_console` excuses only a shared output and console,
// not an input that matches either.
Clash FindClash(const FileIdentities& files) {
  if (OsSameFile(files.input, files.console)) return Clash::kInputIsConsole;
  if (OsSameFile(files.input, files.output)) return Clash::kInputIsOutput;
  if (!OsSameFile(files.output, files.console)) return Clash::kNone;
  return files.output_shares_console ? Clash::kNone : Clash::kOutputIsConsole;
}

}  // namespace tv2bk
