// SPDX-License-Identifier: MIT
// The conversion's fast path: the lines of the block just read that need no cut go from the
// input's buffer straight into the output's, with the bytes, reads, writes and percentages of
// the per-line loop, which converts every line the fast path leaves (it stops at the first).
#ifndef TV2BK_APP_FAST_PATH_H_
#define TV2BK_APP_FAST_PATH_H_

#include "app/progress.h"
#include "textio/text_file.h"

namespace tv2bk {

// Starts a run over the two open files and tells whether the fast path may take its lines: not
// where the loop must stay, for an input whose position costs a system call a line or an
// output device that is handed each line as it ends, nor where blocks can be marked only
// without vector instructions, which costs more than the fast path saves.
bool BeginFastPath(const TextFile& in, const TextFile& out);

// Converts the lines from the input's next unconsumed byte on for as long as each lies wholly
// in the block, before its last byte, is shorter than a piece of 255, and fits in the output's
// buffer without a write; each followed by its percentage when `progress` is not null. Stops
// after a percentage that left an I/O error pending. True when it converted any line.
bool ConvertFastLines(TextFile& in, TextFile& out, ProgressDisplay* progress);

// For tests: false turns the fast path off for every later run, true back on.
void EnableFastPath(bool on);

}  // namespace tv2bk

#endif  // TV2BK_APP_FAST_PATH_H_
