// The size and the logical position of an open text file, asked of the operating system's
// move-file-pointer service through DosCall. Both give -1 when the value cannot be had; neither
// reads nor changes the pending I/O error.
#ifndef TV2BK_TEXTIO_FILE_POSITION_H_
#define TV2BK_TEXTIO_FILE_POSITION_H_

#include <cstdint>

#include "textio/text_file.h"

namespace tv2bk {

// The registers a service call takes and gives back. Bit 0 of Flags (carry) set: it failed,
// and AX holds the error code.
struct RegisterRecord {
  uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;
};

inline constexpr uint16_t kCarryFlag = 0x0001;
// A register's halves: AH, the service number, is the high byte of AX; a 32-bit distance or
// position is CX:DX or DX:AX, the high word first.
inline constexpr int kByteBits = 8;
inline constexpr int kWordBits = 16;
inline constexpr uint8_t kServiceMoveFilePointer = 0x42;  // AH; AL = method 0, 1 or 2
inline constexpr uint16_t kErrInvalidFunction = 1;

// Performs the service that AH names with the registers in `regs` and leaves its results there.
// Move file pointer (AH = 42h): AL = method, BX = handle, CX:DX = signed distance; on success
// DX:AX = the new position and carry clear. Any other service: carry set, AX = invalid function.
void DosCall(RegisterRecord& regs);

// Size in bytes as the system holds it (bytes waiting in a write buffer not counted); the
// position is restored. -1 for a closed file, without a service call, or on any failure.
int32_t TextFileSize(const TextFile& file);
// Position of the next unconsumed byte (reading) or of the next byte written (writing); -1 as
// for the size, and when it would pass the largest signed 32-bit number.
int32_t TextFilePos(const TextFile& file);

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_FILE_POSITION_H_
