// SPDX-License-Identifier: MIT
#include "app/fast_path_lockstep.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/fast_path.h"
#include "textio/file_position.h"
#include "textio/text_file.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

// One run's files and state, as the command keeps them.
struct Side {
  TextFile in;
  TextFile out;
  TextFile console;
  // Both buffers are allocated at full size; a setup may bind only their first bytes, down to one,
  // to force reads and writes at other lines.
  uint8_t in_buffer[kFileBufferSize];
  uint8_t out_buffer[kFileBufferSize];
  ShortString line;
  ProgressDisplay progress;
  // True only for an input size above 0; otherwise neither side writes percentages.
  bool percentages;
};

// Both sides have static storage and are reused by every comparison, so only one comparison may
// run at a time.
Side exact_side;
Side fast_side;

// With a null `buffer` the capacity is ignored and no buffer is set, as for the console.
void Open(TextFile& file, const std::string& name, uint8_t* buffer, uint16_t capacity,
          bool reading) {
  TextFileBind(file, ShortString::From(name));
  if (buffer != nullptr) TextFileSetBuffer(file, buffer, capacity);
  if (reading) {
    TextFileOpenRead(file);
  } else {
    TextFileCreate(file);
  }
}

bool OpenSide(Side& side, const std::string& input, const std::string& output,
              const std::string& console, const LockstepSetup& setup) {
  Open(side.in, input, side.in_buffer, setup.input_buffer, true);
  Open(side.out, output, side.out_buffer, setup.output_buffer, false);
  Open(side.console, console, nullptr, 0, false);
  const int32_t size = TextFileSize(side.in);
  side.percentages = size > 0;
  StartProgress(side.progress, side.console, size, setup.console);
  // One check after the last open covers all three files.
  return TakeIoError() == 0;
}

// One turn of the command's loop without the fast path; false at the end of the input.
bool ExactLine(Side& side) {
  if (TextFileAtEnd(side.in)) return false;
  TextFileReadLine(side.in, side.line, kShortStringCapacity);
  ConvertSourceLine(side.line);
  TextFileWriteString(side.out, side.line, 0);
  TextFileWriteLineEnd(side.out);
  if (side.percentages) ShowProgress(side.progress, TextFilePos(side.in));
  return true;
}

// What differs between the two sides' state now, or "".
std::string StateDifference() {
  const Side& e = exact_side;
  const Side& f = fast_side;
  if (TextFilePos(e.in) != TextFilePos(f.in)) return "input position";
  if (e.in.BufferIndex != f.in.BufferIndex || e.in.BufferFill != f.in.BufferFill) {
    return "input buffer (the reads came at other lines)";
  }
  // Bytes already handed over are compared by count here; those still waiting are compared by
  // value below, only up to BufferIndex, since what lies beyond is not pending output.
  if (TextFileSize(e.out) != TextFileSize(f.out)) return "output handed over";
  if (e.out.BufferIndex != f.out.BufferIndex ||
      std::memcmp(e.out.BufferData, f.out.BufferData, e.out.BufferIndex) != 0) {
    return "output buffer";
  }
  if (TextFileSize(e.console) != TextFileSize(f.console)) return "console handed over";
  if (e.console.BufferIndex != f.console.BufferIndex ||
      std::memcmp(e.console.BufferData, f.console.BufferData, e.console.BufferIndex) != 0) {
    return "console buffer";
  }
  if (e.progress.written != f.progress.written || e.progress.line_open != f.progress.line_open) {
    return "percentage state";
  }
  return "";
}

// Reads the fast side's position, so it must be called before CloseSide.
std::string At(const std::string& what) {
  return what + " after input byte " + std::to_string(TextFilePos(fast_side.in));
}

std::string Contents(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void CloseSide(Side& side) {
  // Comes first because it may still write a line end to the console.
  EndProgressLine(side.progress);
  TextFileClose(side.in);
  TextFileClose(side.out);
  TextFileClose(side.console);
}

}  // namespace

LockstepResult CompareFastWithExact(const LockstepFiles& files, const LockstepSetup& setup) {
  LockstepResult result;
  if (!OpenSide(exact_side, files.input, files.exact_output, files.exact_console, setup) ||
      !OpenSide(fast_side, files.input, files.fast_output, files.fast_console, setup)) {
    result.difference = "the files did not open";
    return result;
  }
  // A reference, so whatever is assigned below is already in the returned result.
  std::string& difference = result.difference;
  if (!BeginFastPath(fast_side.in, fast_side.out)) difference = "the fast path does not apply";
  // The fast side turns as the command's loop does; the exact side follows to the same place.
  while (difference.empty()) {
    if (TextFileAtEnd(fast_side.in)) {
      // The exact side must have nothing left either; a line converted here means the fast side
      // lost input.
      if (ExactLine(exact_side)) difference = At("the fast side ended first");
      break;
    }
    const bool fast = ConvertFastLines(fast_side.in, fast_side.out,
                                       fast_side.percentages ? &fast_side.progress : nullptr);
    // When the fast path takes nothing, the fast side converts one line by the loop, so each turn
    // advances.
    if (!fast) ExactLine(fast_side);
    const int32_t target = TextFilePos(fast_side.in);
    // If the fast path took three 42-byte lines from position 0, the target is 126: the exact side
    // converts at 0, 42 and 84, then stops, adding 3 to both counts. Overshooting the target shows
    // up as a different input position.
    while (TextFilePos(exact_side.in) < target && ExactLine(exact_side)) {
      ++result.lines;
      if (fast) ++result.fast_lines;
    }
    difference = StateDifference();
    if (!difference.empty()) difference = At(difference);
  }
  // Closing comes before the contents are read back, so that buffered bytes are in the files, and
  // it happens after a difference too.
  CloseSide(exact_side);
  CloseSide(fast_side);
  if (!difference.empty()) return result;
  if (TakeIoError() != 0) {
    difference = "an I/O error";
  } else if (Contents(files.exact_output) != Contents(files.fast_output)) {
    difference = "the output files";
  } else if (Contents(files.exact_console) != Contents(files.fast_console)) {
    difference = "the console files";
  }
  return result;
}

}  // namespace tv2bk
