#include "textio/text_file.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "strutil/byte_copy.h"
#include "textio/os.h"

namespace tv2bk {
namespace {

constexpr uint8_t kSpace = 0x20;

uint16_t PendingIoError = 0;

TextFile StandardInputFile;
TextFile StandardOutputFile;
TextFile StandardErrorFile;
volatile sig_atomic_t interrupt_exit_code = 0;
std::atomic<TextFile*> interrupt_line_end{nullptr};

// Only failures are recorded: a success never hides an earlier failure.
void Record(uint16_t status) {
  if (status != 0) PendingIoError = status;
}

// The checks every reading operation starts with: true when it may go on.
bool MayRead(const TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.OpenMode != ModeReading) {
    PendingIoError = IoErrNotForReading;
    return false;
  }
  return true;
}

bool MayWrite(const TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.OpenMode != ModeWriting) {
    PendingIoError = IoErrNotForWriting;
    return false;
  }
  return true;
}

// True when a byte waits at BufferIndex, after one refill if the buffer was used up.
bool ByteAvailable(TextFile& file) {
  if (file.BufferIndex != file.BufferFill) return true;
  Record(file.TransferRoutine(file));
  return file.BufferIndex != file.BufferFill;
}

// Places `count` bytes, handing the buffer over each time it becomes full. `fill` (when not
// null) is the byte to repeat instead of copying from `bytes`.
void PutBytesInPieces(TextFile& file, const uint8_t* bytes, uint16_t count, const uint8_t* fill) {
  while (count > 0) {
    const uint16_t room = file.BufferCapacity - file.BufferIndex;
    const uint16_t n = count < room ? count : room;
    uint8_t* at = file.BufferData + file.BufferIndex;
    if (fill != nullptr) {
      memset(at, *fill, n);
    } else {
      memcpy(at, bytes, n);
      bytes += n;
    }
    // An interrupt may write the buffer out: it must never count bytes not yet stored.
    std::atomic_signal_fence(std::memory_order_release);
    file.BufferIndex += n;
    count -= n;
    // A failed transfer does not stop the loop: what follows still lands in the buffer and
    // the close tries it once more.
    if (file.BufferIndex == file.BufferCapacity) Record(file.TransferRoutine(file));
  }
}

// Most writes are a line or less and leave room in the buffer: one copy and no transfer, in
// the caller, where a fixed count (the line end) becomes a plain store. The copy of a line or
// a percentage is a few moves, not the library call (or string instruction) that a memcpy of
// a count known only at run time becomes, both slow to start on a few dozen bytes.
inline void PutBytes(TextFile& file, const uint8_t* bytes, uint16_t count, const uint8_t* fill) {
  if (fill == nullptr && count < file.BufferCapacity - file.BufferIndex) {
    CopyShort(file.BufferData + file.BufferIndex, bytes, count);
    std::atomic_signal_fence(std::memory_order_release);
    file.BufferIndex += count;
    return;
  }
  PutBytesInPieces(file, bytes, count, fill);
}

void RunFlush(TextFile& file) {
  if (file.FlushRoutine != nullptr) Record(file.FlushRoutine(file));
}

void Open(TextFile& file, uint16_t target) {
  if (file.OpenMode == ModeReading || file.OpenMode == ModeWriting) {
    TextFileClose(file);
  } else if (file.OpenMode != ModeClosed) {
    PendingIoError = IoErrNotBound;
    return;
  }
  file.OpenMode = target;
  file.BufferIndex = 0;
  file.BufferFill = 0;
  const uint16_t status = file.OpenRoutine(file);
  if (status != 0) {
    PendingIoError = status;
    file.OpenMode = ModeClosed;
  }
}

// The routines a write handle gets: a device is handed each write statement as it ends.
void InstallWriteRoutines(TextFile& file) {
  if (OsIsCharDevice(file.FileHandle)) {
    file.TransferRoutine = DrainToDevice;
    file.FlushRoutine = DrainToDevice;
  } else {
    file.TransferRoutine = DrainToFile;
    file.FlushRoutine = nullptr;
  }
  file.CloseRoutine = ReleaseHandle;
}

// Open routine of StandardError: an empty name means handle 2 here, not 1.
uint16_t OpenStandardErrorHandle(TextFile& file) {
  file.FileHandle = kStdErrorHandle;
  InstallWriteRoutines(file);
  return 0;
}

// Writes the waiting bytes with one OS call and tells whether fewer were taken. BufferIndex
// is 0 before the call, so a failure drops them and an interrupt never writes them twice.
OsStatus Drain(TextFile& file, bool* cut_short) {
  const uint16_t n = file.BufferIndex;
  file.BufferIndex = 0;
  *cut_short = false;
  if (n == 0) return 0;  // nothing to hand over: no call
  uint16_t taken = 0;
  const OsStatus status = OsWrite(file.FileHandle, file.BufferData, n, &taken);
  *cut_short = taken < n;
  return status;
}

void WriteOutOnInterrupt(const TextFile& file) {
  if (file.OpenMode != ModeWriting) return;
  const uint16_t n = file.BufferIndex;
  std::atomic_signal_fence(std::memory_order_acquire);
  uint16_t done = 0;
  while (done < n) {
    uint16_t taken = 0;
    if (OsWrite(file.FileHandle, file.BufferData + done, n - done, &taken) != 0 || taken == 0) {
      return;
    }
    done += taken;
  }
}

// Runs in signal context: OS-layer writes and the exit only.
void OnInterrupt() {
  WriteOutOnInterrupt(StandardOutputFile);
  WriteOutOnInterrupt(StandardErrorFile);
  if (const TextFile* const file = interrupt_line_end.load(); file != nullptr) {
    uint16_t taken = 0;
    OsWrite(file->FileHandle, OutputLineEnd, sizeof OutputLineEnd, &taken);
  }
  OsExitNow(interrupt_exit_code);
}

}  // namespace

void TextFileBind(TextFile& file, const ShortString& name) {
  file.FileHandle = 0;
  file.OpenMode = ModeClosed;
  file.BufferCapacity = kOwnBufferSize;
  file.BufferIndex = 0;
  file.BufferFill = 0;
  file.BufferData = file.OwnBuffer;
  file.OpenRoutine = OpenHandle;
  file.TransferRoutine = nullptr;
  file.FlushRoutine = nullptr;
  file.CloseRoutine = nullptr;
  // The OS takes zero-terminated names, so a zero byte ends the name.
  const void* zero = memchr(name.chars, 0, name.length);
  const size_t length =
      zero != nullptr ? static_cast<const uint8_t*>(zero) - name.chars : name.length;
  memcpy(file.FileName, name.chars, length);
  file.FileName[length] = '\0';
}

void TextFileSetBuffer(TextFile& file, uint8_t* buffer, uint16_t capacity) {
  file.BufferData = buffer;
  file.BufferCapacity = capacity;
  file.BufferIndex = 0;
  file.BufferFill = 0;
}

void TextFileOpenRead(TextFile& file) {
  Open(file, ModeReading);
}

void TextFileCreate(TextFile& file) {
  Open(file, ModeWriting);
}

uint16_t TakeIoError() {
  const uint16_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}

bool IoErrorPending() {
  return PendingIoError != 0;
}

bool TextFileAtEnd(TextFile& file) {
  if (!MayRead(file)) return true;
  return !ByteAvailable(file);
}

void TextFileReadLine(TextFile& file, ShortString& line, uint8_t capacity) {
  line.length = 0;
  if (!MayRead(file)) return;
  uint8_t copied = 0;
  bool at_line_end = false;
  while (copied < capacity) {
    if (!ByteAvailable(file)) break;  // end of file, or a failed read
    const uint8_t* start = file.BufferData + file.BufferIndex;
    const uint16_t available = file.BufferFill - file.BufferIndex;
    const uint16_t wanted = capacity - copied;
    const uint16_t window = available < wanted ? available : wanted;
    const auto run =
        static_cast<uint16_t>(CopyUntil(line.chars + copied, start, window, InputLineEnd));
    copied += run;
    file.BufferIndex += run;
    if (run < window) {  // stopped at a CR
      at_line_end = true;
      break;
    }
  }
  line.length = copied;
  // A line cut at the capacity, or ended by the end of the file, consumes nothing more: the
  // rest of the line and its line end belong to the next read.
  if (!at_line_end) return;
  ++file.BufferIndex;  // the CR
  if (ByteAvailable(file) && file.BufferData[file.BufferIndex] == kLineFeed) ++file.BufferIndex;
}

void TextFileWriteString(TextFile& file, const ShortString& text, int16_t width) {
  if (width > text.length) TextFileWriteSpaces(file, static_cast<uint16_t>(width - text.length));
  if (text.length != 0) TextFileWriteBytes(file, text.chars, text.length);
}

void TextFileWriteBytes(TextFile& file, const void* bytes, uint16_t count) {
  if (!MayWrite(file)) return;
  PutBytes(file, static_cast<const uint8_t*>(bytes), count, nullptr);
}

void TextFileWriteText(TextFile& file, std::string_view text) {
  while (!text.empty()) {
    const size_t n = text.size() < UINT16_MAX ? text.size() : UINT16_MAX;
    TextFileWriteBytes(file, text.data(), static_cast<uint16_t>(n));
    text.remove_prefix(n);
  }
}

void TextFileWriteSpaces(TextFile& file, uint16_t count) {
  if (!MayWrite(file)) return;
  PutBytes(file, nullptr, count, &kSpace);
}

void TextFileWriteLineEnd(TextFile& file) {
  if (!MayWrite(file)) return;
  PutBytes(file, OutputLineEnd, sizeof OutputLineEnd, nullptr);
  // Runs even when the transfer above failed: only a refused write skips the flush.
  RunFlush(file);
}

void TextFileEndWrite(TextFile& file) {
  if (PendingIoError == 0) RunFlush(file);
}

void TextFileClose(TextFile& file) {
  if (file.OpenMode == ModeWriting) {
    Record(file.TransferRoutine(file));
  } else if (file.OpenMode == ModeReading) {
    file.BufferIndex = 0;
    file.BufferFill = 0;
  } else {
    PendingIoError = IoErrNotOpen;
    return;
  }
  Record(file.CloseRoutine(file));
  file.OpenMode = ModeClosed;
}

void TextFileFlush(TextFile& file) {
  if (file.OpenMode == ModeWriting) Record(file.TransferRoutine(file));
}

void TextFileDiscard(TextFile& file) {
  if (file.OpenMode == ModeWriting) file.BufferIndex = 0;
}

uint16_t OpenHandle(TextFile& file) {
  const bool reading = file.OpenMode == ModeReading;
  file.FileHandle = reading ? kStdInputHandle : kStdOutputHandle;
  if (file.FileName[0] != '\0') {
    OsHandle handle;
    const OsStatus status =
        reading ? OsOpenRead(file.FileName, &handle) : OsCreate(file.FileName, &handle);
    if (status != 0) return status;
    file.FileHandle = handle;
  }
  if (reading) {
    file.TransferRoutine = FillBuffer;
    file.FlushRoutine = nullptr;
    file.CloseRoutine = ReleaseHandle;
  } else {
    InstallWriteRoutines(file);
  }
  return 0;
}

uint16_t FillBuffer(TextFile& file) {
  uint16_t delivered = 0;
  const OsStatus status = OsRead(file.FileHandle, file.BufferData, file.BufferCapacity, &delivered);
  file.BufferIndex = 0;
  file.BufferFill = status == 0 ? delivered : 0;
  return status;
}

uint16_t DrainToFile(TextFile& file) {
  bool cut_short;
  const OsStatus status = Drain(file, &cut_short);
  if (status != 0) return status;
  return cut_short ? IoErrShortWrite : 0;
}

uint16_t DrainToDevice(TextFile& file) {
  bool cut_short;  // a device may take less, as a console does: no error
  return Drain(file, &cut_short);
}

// Every routine slot takes the record as a TextFileRoutine does, whether it changes it or not.
// cppcheck-suppress constParameterCallback
uint16_t ReleaseHandle(TextFile& file) {
  if (file.FileHandle <= kLastReservedHandle) return 0;
  return OsClose(file.FileHandle);
}

TextFile& StandardInput() {
  return StandardInputFile;
}
TextFile& StandardOutput() {
  return StandardOutputFile;
}
TextFile& StandardError() {
  return StandardErrorFile;
}

void OpenStandardFiles() {
  const ShortString no_name{};
  TextFileBind(StandardInputFile, no_name);
  TextFileOpenRead(StandardInputFile);
  TextFileBind(StandardOutputFile, no_name);
  TextFileCreate(StandardOutputFile);
  TextFileBind(StandardErrorFile, no_name);
  StandardErrorFile.OpenRoutine = OpenStandardErrorHandle;
  TextFileCreate(StandardErrorFile);
}

void CloseStandardFiles() {
  TextFileClose(StandardInputFile);
  TextFileClose(StandardOutputFile);
  TextFileClose(StandardErrorFile);
}

void ExitOnInterrupt(int exit_code) {
  interrupt_exit_code = exit_code;
  OsOnInterrupt(OnInterrupt);
}

void EndLineOnInterrupt(TextFile* file) {
  interrupt_line_end.store(file);
}

}  // namespace tv2bk
