// The percentage written after every line: the whole percentage of the input consumed, halves
// upwards, "%" and a carriage return; nothing for an unknown size or position. A terminal is
// spared a repeat of the last one written, which it already shows, and has the line of the
// percentages ended once they are over; the null device, which keeps nothing, is spared the
// repeats too; other consoles get every one and nothing more.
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

// What the console is, as far as the percentages go.
enum class ConsoleKind : uint8_t { kOther, kTerminal, kNullDevice };

struct ProgressDisplay {
  TextFile* console = nullptr;
  int32_t size = 0;
  bool skip_repeats = false;  // a terminal or the null device
  bool terminal = false;      // its line is ended
  bool line_open = false;     // a percentage stands on the terminal's line, not yet ended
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

// Prepares `display` for an input of `size` bytes shown on `console`, of the kind given.
void StartProgress(ProgressDisplay& display, TextFile& console, int32_t size, ConsoleKind kind);

// Writes the percentage of `position` as one write statement ended by TextFileEndWrite, unless
// the size or the position is not positive and known (below 0, or a size of 0), or it repeats
// the last one written on a terminal or the null device.
void ShowProgress(ProgressDisplay& display, int32_t position);

// A run of lines may have their percentages held back and written together where the console
// is handed each percentage only as its buffer fills (not a terminal, nor the null device, nor a
// device handed every write): then, while the positions keep the percentage last written, the
// same text goes to the same buffer each time, and holding it back until the buffer would fill
// changes no byte and no write.
bool ProgressCanHold(const ProgressDisplay& display);

// Whether the percentage of `position` is the one last written (so ShowProgress would write
// its text once more), for a display that ProgressCanHold.
inline bool ProgressRepeats(const ProgressDisplay& display, int32_t position) {
  return display.written >= 0 && position >= display.low && position < display.high;
}

// How many repeats of the last percentage the console's buffer takes without becoming full.
int ProgressRepeatRoom(const ProgressDisplay& display);

// Writes `count` (up to ProgressRepeatRoom) repeats of the last percentage, as that many calls
// of ShowProgress for positions that repeat it would.
void ShowHeldProgress(ProgressDisplay& display, int count);

// On a terminal where a percentage was written: ends its line (CR LF), so that what comes next,
// a message or the shell's prompt, starts on a line of its own. Otherwise nothing. Until then
// an interrupt ends the line (EndLineOnInterrupt).
void EndProgressLine(ProgressDisplay& display);

}  // namespace tv2bk

#endif  // TV2BK_APP_PROGRESS_H_
