// SPDX-License-Identifier: MIT
// Whether the run's input, output and console are one file, found from their identities before
// the output is created and before the input is read. Pure logic: the caller asks the system.
#ifndef TV2BK_APP_CLASH_H_
#define TV2BK_APP_CLASH_H_

#include "textio/os.h"

namespace tv2bk {

enum class Clash {
  kNone,
  kInputIsConsole,   // the console text would be written into the input
  kInputIsOutput,    // the output would truncate the input, or feed the run its own output
  kOutputIsConsole,  // two separate opens of one file or pipe would write over each other
};

struct FileIdentities {
  OsFileIdentity input;
  OsFileIdentity output;
  OsFileIdentity console;
  // Standard output, as the output, and the console are one open (`> f 2>&1`): the user's own
  // merge, whose writes follow each other. Never so for a named output, an open of its own.
  bool output_shares_console = false;
};

// The first clash in the order listed, or kNone.
Clash FindClash(const FileIdentities& files);

}  // namespace tv2bk

#endif  // TV2BK_APP_CLASH_H_
