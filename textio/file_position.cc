#include "textio/file_position.h"

#include <cstdint>

#include "textio/os.h"
#include "textio/text_file.h"

namespace tv2bk {
namespace {

constexpr int32_t kUnavailable = -1;

// The registers of the last service call, shared by both queries.
RegisterRecord Regs;

// One move-file-pointer call; false when the service set the carry flag.
bool MoveFilePointer(uint8_t method, uint16_t handle, uint16_t high, uint16_t low) {
  Regs.AX = static_cast<uint16_t>(kServiceMoveFilePointer << kByteBits | method);
  Regs.BX = handle;
  Regs.CX = high;
  Regs.DX = low;
  DosCall(Regs);
  return (Regs.Flags & kCarryFlag) == 0;
}

uint32_t ReturnedPosition() {
  return uint32_t{Regs.DX} << kWordBits | Regs.AX;
}

// Positions stay below 2 GiB (the service refuses any other), so one in range is valid.
int32_t InRange(uint32_t position) {
  return position <= INT32_MAX ? static_cast<int32_t>(position) : kUnavailable;
}

}  // namespace

int32_t TextFileSize(const TextFile& file) {
  if (file.OpenMode == ModeClosed) return kUnavailable;
  if (!MoveFilePointer(kSeekFromCurrent, file.FileHandle, 0, 0)) return kUnavailable;
  const uint16_t saved_high = Regs.DX;
  const uint16_t saved_low = Regs.AX;
  if (!MoveFilePointer(kSeekFromEnd, file.FileHandle, 0, 0)) return kUnavailable;
  const uint32_t size = ReturnedPosition();
  // Put back where the buffered bytes came from, or the next read would skip or repeat.
  if (!MoveFilePointer(kSeekFromStart, file.FileHandle, saved_high, saved_low)) {
    return kUnavailable;
  }
  return InRange(size);
}

int32_t TextFilePos(const TextFile& file) {
  if (file.OpenMode == ModeClosed) return kUnavailable;
  if (!MoveFilePointer(kSeekFromCurrent, file.FileHandle, 0, 0)) return kUnavailable;
  const uint32_t system_position = ReturnedPosition();
  if (file.OpenMode == ModeWriting) return InRange(system_position + file.BufferIndex);
  if (file.BufferFill == 0) return InRange(system_position);
  // The bytes read ahead but not consumed lie before where the system stands.
  const uint32_t unconsumed = uint32_t{file.BufferFill} - file.BufferIndex;
  if (unconsumed > system_position) return kUnavailable;
  return InRange(system_position - unconsumed);
}

}  // namespace tv2bk
