// The thin layer over the operating system's file services, and the only code that makes
// system calls. Every call returns a status: 0 on success, else the system's own nonzero code
// (errno on POSIX). Handles are 16-bit numbers; 0, 1 and 2 are the standard handles.
#ifndef TV2BK_TEXTIO_OS_H_
#define TV2BK_TEXTIO_OS_H_

#include <cstdint>

namespace tv2bk {

using OsStatus = uint16_t;
using OsHandle = uint16_t;

inline constexpr OsHandle kStdInputHandle = 0;
inline constexpr OsHandle kStdOutputHandle = 1;
inline constexpr OsHandle kStdErrorHandle = 2;
// Handles 0 to 4 belong to the process and are never closed here; OsOpenRead and OsCreate
// never give one of them, so every file this layer opens can be closed again.
inline constexpr OsHandle kLastReservedHandle = 4;

// Methods of OsSeek: the distance counts from the start, the current position or the end.
inline constexpr uint8_t kSeekFromStart = 0;
inline constexpr uint8_t kSeekFromCurrent = 1;
inline constexpr uint8_t kSeekFromEnd = 2;

// Opens an existing file by its zero-terminated name for reading; a directory is refused
// (EISDIR on POSIX), as Windows refuses it. Others may read it meanwhile;
// on Windows none may write it while it is open, so a writing open of the same file by another
// name is refused there rather than truncating the input.
OsStatus OsOpenRead(const char* name, OsHandle* handle);
// Creates the named file, or truncates an existing one to length 0, as an ordinary file.
OsStatus OsCreate(const char* name, OsHandle* handle);
// Reads up to `count` bytes; *delivered is 0 at the end of the file. Fewer bytes is no error.
OsStatus OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* delivered);
// Writes `count` bytes; *taken is less than count, without an error, only when the system took
// no more (a full disk): a write that a signal cut short is written on.
OsStatus OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* taken);
OsStatus OsClose(OsHandle handle);
// True when the handle is a character device such as a terminal; false on any failure.
bool OsIsCharDevice(OsHandle handle);
// True only when the handle is a terminal, a screen someone watches; other character devices
// (the null device, a printer port) are not. False on any failure.
bool OsIsTerminal(OsHandle handle);
// True only when the handle is open on the null device, told by the device itself and not by a
// name: any name or link that leads to it counts. False on any failure.
bool OsIsNullDevice(OsHandle handle);
// Moves the read and write position by the signed `distance` from the place `method` names and
// gives the new position from the start. Fails when that position does not fit in a signed
// 32-bit number, so a caller never sees a wrapped value. For a file opened by OsOpenRead or
// OsCreate the layer may answer the query (distance 0 from the current position) from the
// position it keeps: every read, write and seek on such a handle must go through this layer.
OsStatus OsSeek(OsHandle handle, int32_t distance, uint8_t method, int32_t* new_position);
// True when OsSeek answers the query (distance 0 from the current position) for `handle`
// without a system call, from the position it keeps.
bool OsPositionIsKept(OsHandle handle);
// True when a refused open's status says the name leads to nothing: no such file, a missing
// folder on its path, or a name too long to exist. Any other refusal (no access, too many open
// files) is of a file that is there.
bool OsStatusIsNotFound(OsStatus status);
// True when a status says the handle itself is not open (a standard handle the parent
// closed), as against a handle that is open but tells no identity.
bool OsStatusIsClosedHandle(OsStatus status);

// What a handle or a name is open on. Only a regular file or a pipe can be corrupted or fed its
// own bytes by two of the run's files: a device, a directory or anything else is kOther, which
// is never the same file as anything (OsSameFile). Its volume and index, where the system tells
// them, still say which object it is, for telling two names of one device (OsSameObject).
enum class OsFileKind : uint8_t { kOther, kRegular, kPipe };
struct OsFileIdentity {
  OsFileKind kind = OsFileKind::kOther;
  bool known = false;   // the system told the volume and the index
  uint64_t volume = 0;  // the device (POSIX), the volume serial number (Windows)
  uint64_t index = 0;   // the inode, the file index on that volume
};

// True when writes through one could reach the other: one regular file or one pipe.
inline bool OsSameFile(const OsFileIdentity& a, const OsFileIdentity& b) {
  return a.kind != OsFileKind::kOther && a.known && b.known && a.kind == b.kind &&
         a.volume == b.volume && a.index == b.index;
}

// True when both are one object the system could tell, of any kind, a device included.
inline bool OsSameObject(const OsFileIdentity& a, const OsFileIdentity& b) {
  return a.known && b.known && a.kind == b.kind && a.volume == b.volume && a.index == b.index;
}

// The identity of what `handle` is open on. Fails, leaving kOther and not known, when the
// handle is not open (a standard handle the parent closed).
OsStatus OsIdentifyHandle(OsHandle handle, OsFileIdentity* identity);
// The identity of the file `name` leads to, links followed, found without opening it for
// reading or writing (which would wait on a FIFO). kOther and not known when the name leads to
// nothing.
OsFileIdentity OsIdentifyName(const char* name);
// True when both handles are one open of a file, one a duplicate of the other (as `2>&1`
// makes), so that writes through them follow each other; false for two separate opens. On POSIX
// where the kernel refuses its own comparison, only a regular file, a pipe or a socket is
// told; a device then counts as not shared.
bool OsSharesOpenFile(OsHandle a, OsHandle b);
// True when both handles are open on one terminal.
bool OsSameTerminal(OsHandle a, OsHandle b);

// What rewriting a file in place of itself needs to know of it: its kind (links followed), how
// many names (hard links) it has, and its permission bits (POSIX) or attributes (Windows).
struct OsFileFacts {
  OsFileKind kind = OsFileKind::kOther;
  uint32_t links = 0;
  uint32_t mode = 0;
};
OsStatus OsFactsOfName(const char* name, OsFileFacts* facts);
// The name `name` leads to with every symbolic link on its way resolved, zero-terminated in
// `out`; fails when it does not fit in `capacity` bytes.
OsStatus OsResolveName(const char* name, char* out, int capacity);
// Creates `name` as a new ordinary file for writing, open to its owner only; fails, with a
// status OsStatusIsTaken tells, when anything has that name already.
OsStatus OsCreateNew(const char* name, OsHandle* handle);
bool OsStatusIsTaken(OsStatus status);
// Gives the file open on `handle` the mode or attributes in `facts`.
OsStatus OsKeepMode(OsHandle handle, const OsFileFacts& facts);
// Puts the file `from` in place of `to`, which it replaces in one step; both closed.
OsStatus OsReplace(const char* from, const char* to);
OsStatus OsRemove(const char* name);

// A short text of what a nonzero status means ("No such file or directory"), for messages;
// valid until the next call.
const char* OsStatusText(OsStatus status);

// What a name leads to, links followed, for noticing that a file changed: its kind, its size
// and when it was last modified (nanoseconds since an epoch of the system's own).
enum class OsEntryKind : uint8_t { kMissing, kFile, kFolder, kOther };
struct OsEntryStatus {
  OsEntryKind kind = OsEntryKind::kMissing;
  uint64_t size = 0;
  int64_t modified = 0;
};
OsEntryStatus OsStatName(const char* name);
// Calls `each` for every entry of the folder but "." and "..", in the system's order, with the
// entry's own name (not a path) and whether it is a folder (a link to one counts). Stops at the
// first failure and gives its status.
OsStatus OsListFolder(const char* folder,
                      void (*each)(void* context, const char* name, bool is_folder), void* context);
// True while the process with this id runs (or cannot be asked: only an answer that it is gone
// counts as gone).
bool OsProcessAlive(uint32_t process_id);

// Runs `handler` when the user interrupts the process (Ctrl-C). The handler runs in signal
// context: it may only call this layer's OsWrite and OsExitNow. On POSIX an interrupt that was
// ignored when the process started stays ignored, as a background job's must.
void OsOnInterrupt(void (*handler)());
// Ends the process at once with `code`, running no exit handlers and flushing nothing.
[[noreturn]] void OsExitNow(int code);

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_OS_H_
