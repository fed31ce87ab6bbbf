// Buffered, line-oriented text files over the OS layer, and the standard files. No operation
// stops or returns an error: a failure stores a nonzero code in the process-wide pending I/O
// error, and while one is pending reads give nothing and writes do nothing, on every file.
#ifndef TV2BK_TEXTIO_TEXT_FILE_H_
#define TV2BK_TEXTIO_TEXT_FILE_H_

#include <cstdint>
#include <string_view>

#include "tv2bk/short_string.h"

namespace tv2bk {

// Open modes. Any other value in OpenMode means the record was never bound.
inline constexpr uint16_t ModeClosed = 0xD7B0;
inline constexpr uint16_t ModeReading = 0xD7B1;
inline constexpr uint16_t ModeWriting = 0xD7B2;

// Codes this layer stores itself; any other nonzero code is the operating system's.
inline constexpr uint16_t IoErrShortWrite = 101;
inline constexpr uint16_t IoErrNotBound = 102;
inline constexpr uint16_t IoErrNotOpen = 103;
inline constexpr uint16_t IoErrNotForReading = 104;
inline constexpr uint16_t IoErrNotForWriting = 105;

inline constexpr uint8_t InputLineEnd = 0x0D;              // CR ends an input line
inline constexpr uint8_t OutputLineEnd[2] = {0x0D, 0x0A};  // CR LF ends an output line
inline constexpr uint8_t kLineFeed = 0x0A;
// The buffer the tools read and write their files through: the size of each read and write.
inline constexpr uint16_t kFileBufferSize = 12288;

// A bound name holds up to 255 bytes and a terminating zero byte, so no name is ever cut.
inline constexpr int kFileNameSize = kShortStringCapacity + 1;
inline constexpr uint16_t kOwnBufferSize = 128;

struct TextFile;
// A routine slot: takes the file, returns 0 or an error code.
using TextFileRoutine = uint16_t (*)(TextFile&);

struct TextFile {
  uint16_t FileHandle;
  uint16_t OpenMode;
  uint16_t BufferCapacity;
  uint16_t BufferIndex;  // reading: next unconsumed byte; writing: bytes waiting
  uint16_t BufferFill;   // reading: valid bytes in the buffer; writing: always 0
  uint8_t* BufferData;
  TextFileRoutine OpenRoutine;
  TextFileRoutine TransferRoutine;
  TextFileRoutine FlushRoutine;  // empty unless writing to a character device
  TextFileRoutine CloseRoutine;
  char FileName[kFileNameSize];  // empty: a standard handle
  uint8_t OwnBuffer[kOwnBufferSize];
};

void TextFileBind(TextFile& file, const ShortString& name);
// The caller's buffer of at least one byte, used until the record is bound again.
void TextFileSetBuffer(TextFile& file, uint8_t* buffer, uint16_t capacity);
void TextFileOpenRead(TextFile& file);
void TextFileCreate(TextFile& file);
uint16_t TakeIoError();
// True while a code is pending; the code itself stays pending.
bool IoErrorPending();

bool TextFileAtEnd(TextFile& file);
// At most `capacity` (1 to 255) bytes up to the next CR; a line cut there goes on in the next.
void TextFileReadLine(TextFile& file, ShortString& line, uint8_t capacity);
void TextFileWriteString(TextFile& file, const ShortString& text, int16_t width);
void TextFileWriteBytes(TextFile& file, const void* bytes, uint16_t count);
// The same for text of any length (a message, an argument, a diagnostic), in pieces that fit a
// single write.
void TextFileWriteText(TextFile& file, std::string_view text);
void TextFileWriteSpaces(TextFile& file, uint16_t count);
void TextFileWriteLineEnd(TextFile& file);
void TextFileEndWrite(TextFile& file);
void TextFileClose(TextFile& file);
// For a file open for writing: hands over what waits in the buffer, as the close would, and
// keeps the file open; a failure is left pending. Any other mode: nothing happens.
void TextFileFlush(TextFile& file);
// For a file open for writing: forgets what waits in the buffer, unwritten.
void TextFileDiscard(TextFile& file);

// The open routine that binding installs, and the routines it installs in turn.
uint16_t OpenHandle(TextFile& file);
uint16_t FillBuffer(TextFile& file);
uint16_t DrainToFile(TextFile& file);
uint16_t DrainToDevice(TextFile& file);
uint16_t ReleaseHandle(TextFile& file);

// The standard files: StandardInput on handle 0, StandardOutput on handle 1, StandardError on
// handle 2, each with its 128-byte own buffer. OpenStandardFiles runs before the program's own
// code and CloseStandardFiles after it; handles 0 to 4 are never released.
TextFile& StandardInput();
TextFile& StandardOutput();
TextFile& StandardError();
void OpenStandardFiles();
void CloseStandardFiles();
// From now on a user interrupt writes out what StandardOutput and StandardError hold and ends
// the process with `exit_code`; nothing else is flushed or closed.
void ExitOnInterrupt(int exit_code);
// While `file` is set (not null), an interrupt ends its line with OutputLineEnd after writing
// out the standard files, so that a terminal's last progress text stays on a line of its own.
void EndLineOnInterrupt(TextFile* file);

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_TEXT_FILE_H_
