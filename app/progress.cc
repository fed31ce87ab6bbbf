#include "app/progress.h"

#include <atomic>

#include "strutil/byte_copy.h"

namespace tv2bk {
namespace {

constexpr int kDecimalBase = 10;
constexpr int64_t kPercentTwice = 200;

// a / b rounded up, for a >= 0 and b > 0.
int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// Works out the percentage of `position`, the range of positions that share it, and its digits.
void Recompute(ProgressDisplay& d, int32_t position) {
  const int64_t s = d.size;
  const int64_t p = ProgressPercent(position, d.size);
  // 2sp <= 200x + s < 2s(p + 1) gives x >= (2sp - s) / 200 and x < (2sp + s) / 200.
  d.percent = p;
  d.low = p == 0 ? 0 : CeilDiv(2 * s * p - s, kPercentTwice);
  d.high = CeilDiv(2 * s * p + s, kPercentTwice);
  uint8_t reversed[sizeof d.text];
  int n = 0;
  int64_t rest = p;
  do {
    reversed[n++] = static_cast<uint8_t>('0' + rest % kDecimalBase);
    rest /= kDecimalBase;
  } while (rest != 0);
  for (int i = 0; i < n; ++i) d.text[i] = reversed[n - 1 - i];
  d.text[n] = '%';
  d.text[n + 1] = '\r';
  d.text_length = static_cast<uint16_t>(n + 2);
}

}  // namespace

int64_t ProgressPercent(int32_t position, int32_t size) {
  // Worked out in 64 bits: 200 times a position near 2 GiB does not fit in 32.
  return (kPercentTwice * position + size) / (2 * int64_t{size});
}

void StartProgress(ProgressDisplay& display, TextFile& console, int32_t size, ConsoleKind kind) {
  display = ProgressDisplay{};
  display.console = &console;
  display.size = size;
  display.skip_repeats = kind != ConsoleKind::kOther;
  display.terminal = kind == ConsoleKind::kTerminal;
}

void ShowProgress(ProgressDisplay& d, int32_t position) {
  if (d.size <= 0 || position < 0) return;
  if (position < d.low || position >= d.high) Recompute(d, position);
  if (d.skip_repeats && d.percent == d.written) return;
  // The digits, "%" and the carriage return are one write statement, which TextFileEndWrite
  // ends so that a console shows the percentage at once.
  TextFileWriteBytes(*d.console, d.text, d.text_length);
  TextFileEndWrite(*d.console);
  d.written = d.percent;
  if (d.terminal && !d.line_open) {
    d.line_open = true;
    EndLineOnInterrupt(d.console);
  }
}

bool ProgressCanHold(const ProgressDisplay& d) {
  return d.size > 0 && !d.skip_repeats && d.console->OpenMode == ModeWriting &&
         d.console->FlushRoutine == nullptr;
}

int ProgressRepeatRoom(const ProgressDisplay& d) {
  if (d.written < 0) return 0;
  const TextFile& c = *d.console;
  return (c.BufferCapacity - 1 - c.BufferIndex) / d.text_length;
}

void ShowHeldProgress(ProgressDisplay& d, int count) {
  if (count <= 0) return;
  TextFile& c = *d.console;
  uint8_t* at = c.BufferData + c.BufferIndex;
  for (int k = 0; k < count; ++k, at += d.text_length) CopyShort(at, d.text, d.text_length);
  // An interrupt may write the buffer out: it must never count bytes not yet stored.
  std::atomic_signal_fence(std::memory_order_release);
  c.BufferIndex = static_cast<uint16_t>(c.BufferIndex + count * d.text_length);
}

void EndProgressLine(ProgressDisplay& d) {
  if (!d.line_open) return;
  TextFileWriteLineEnd(*d.console);
  EndLineOnInterrupt(nullptr);
  d.line_open = false;
}

}  // namespace tv2bk
