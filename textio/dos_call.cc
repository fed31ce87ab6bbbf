#include <cstdint>

#include "textio/file_position.h"
#include "textio/os.h"

namespace tv2bk {
namespace {

constexpr uint16_t kLowByte = 0x00FF;
constexpr uint8_t kLastMethod = kSeekFromEnd;

void Fail(RegisterRecord& regs, uint16_t code) {
  regs.AX = code;
  regs.Flags |= kCarryFlag;
}

}  // namespace

// Only the move-file-pointer service exists here, over OsSeek; every register it does not
// give back is left as it came.
void DosCall(RegisterRecord& regs) {
  const auto service = static_cast<uint8_t>(regs.AX >> kByteBits);
  const auto method = static_cast<uint8_t>(regs.AX & kLowByte);
  if (service != kServiceMoveFilePointer || method > kLastMethod) {
    Fail(regs, kErrInvalidFunction);
    return;
  }
  const auto distance = static_cast<int32_t>((uint32_t{regs.CX} << kWordBits) | regs.DX);
  int32_t position = 0;
  const OsStatus status = OsSeek(regs.BX, distance, method, &position);
  if (status != 0) {
    Fail(regs, status);
    return;
  }
  const auto bits = static_cast<uint32_t>(position);
  regs.DX = static_cast<uint16_t>(bits >> kWordBits);
  regs.AX = static_cast<uint16_t>(bits);
  regs.Flags &= static_cast<uint16_t>(~kCarryFlag);
}

}  // namespace tv2bk
