// The percentage written after every line: the whole percentage of the input consumed, halves
// upwards, "%" and a carriage return; nothing for an unknown size or position. A terminal is
// spared a repeat of the last one written, which it already shows; other consoles get them all.
#ifndef TV2BK_APP_PROGRESS_H_
#define TV2BK_APP_PROGRESS_H_

#include <cstdint>

#include "textio/text_file.h"

namespace tv2bk {

// floor((200 * position + size) / (2 * size)); the caller keeps size > 0 and position >= 0.
// Above 100 when the input has grown since its size was taken.
int64_t ProgressPercent(int32_t position, int32_t size);

// The digits of any 64-bit number, "%" and the carriage return.
inline constexpr int kProgressTextSize = 22;

struct ProgressDisplay {
  TextFile* console = nullptr;
  int32_t size = 0;
  bool skip_repeats = false;  // the console is a terminal
  int64_t written = -1;       // the percentage written last; -1 before the first
  // The percentage of every position from `low` up to, not including, `high`, found with one
  // division each time the value changes rather than once per line; and its text: the digits,
  // "%" and the carriage return.
  int64_t percent = -1;
  int64_t low = 0;
  int64_t high = 0;
  uint8_t text[kProgressTextSize] = {};
  uint16_t text_length = 0;
};

// Prepares `display` for an input of `size` bytes shown on `console`.
void StartProgress(ProgressDisplay& display, TextFile& console, int32_t size, bool skip_repeats);

// Writes the percentage of `position` as one write statement ended by TextFileEndWrite, unless
// the size or the position is not positive and known (below 0, or a size of 0), or a terminal
// already shows that percentage.
void ShowProgress(ProgressDisplay& display, int32_t position);

}  // namespace tv2bk

#endif  // TV2BK_APP_PROGRESS_H_
