// SPDX-License-Identifier: MIT
// Fuzz target: the conversion's fast path against its loop, step by step (the lockstep of
// app/fast_path_lockstep.h). Byte 0 picks how blocks are marked and the console kind; byte 1
// whether the input and output buffers are the run's or of the sizes bytes 2 and 3 give (1 to
// 1,024); byte 4 how often the rest is repeated (1 to 16), so that inputs pass block ends of
// the run's buffers. Files are in-memory files opened by their names under /proc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/fast_path_lockstep.h"
#include "fuzz/fuzz_support.h"
#include "markup/block_scan.h"

namespace tv2bk {
namespace {

using fuzz::Check;

constexpr int kFiles = 5;
constexpr int kSmallBuffer = 1024;
constexpr int kMostRepeats = 16;

std::string MemoryFileName(int index) {
  static int fds[kFiles] = {-1, -1, -1, -1, -1};
  if (fds[index] < 0) fds[index] = memfd_create("fast_path_fuzz", 0);
  Check(fds[index] >= 0, "memfd_create failed");
  return "/proc/self/fd/" + std::to_string(fds[index]);
}

uint16_t SmallBuffer(uint8_t b) {
  return static_cast<uint16_t>(1 + (b * 4 + b / 64) % kSmallBuffer);
}

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv2bk;
  fuzz::ByteReader reader(data, size);
  const uint8_t choice = reader.Byte();
  const BlockScanForm forms[] = {BlockScanForm::kScalar, BlockScanForm::kSse2,
                                 BlockScanForm::kAvx2};
  const ConsoleKind consoles[] = {ConsoleKind::kOther, ConsoleKind::kNullDevice,
                                  ConsoleKind::kTerminal};
  // A form this processor cannot run falls back to the best it can.
  if (!UseBlockScanForm(forms[choice % 3])) UseBlockScanForm(BlockScanForm::kBest);
  LockstepSetup setup;
  setup.console = consoles[choice / 3 % 3];
  const uint8_t buffers = reader.Byte();
  const uint8_t in_size = reader.Byte();
  const uint8_t out_size = reader.Byte();
  if ((buffers & 1) != 0) setup.input_buffer = SmallBuffer(in_size);
  if ((buffers & 2) != 0) setup.output_buffer = SmallBuffer(out_size);
  const int repeats = 1 + reader.Byte() % kMostRepeats;
  const std::string body = reader.Rest();
  std::string input;
  for (int i = 0; i < repeats; ++i) input += body;

  const LockstepFiles files{MemoryFileName(0), MemoryFileName(1), MemoryFileName(2),
                            MemoryFileName(3), MemoryFileName(4)};
  const int fd = std::stoi(files.input.substr(files.input.rfind('/') + 1));
  Check(ftruncate(fd, 0) == 0, "ftruncate failed");
  Check(pwrite(fd, input.data(), input.size(), 0) == static_cast<ssize_t>(input.size()),
        "pwrite failed");
  const LockstepResult result = CompareFastWithExact(files, setup);
  if (!result.difference.empty()) {
    std::fprintf(stderr, "fast path and loop differ: %s\n", result.difference.c_str());
    std::abort();
  }
  return 0;
}
