// The OS layer over Win32 file handles. A HANDLE does not fit the 16-bit handle number, so the
// layer keeps a small table of its own: 0, 1 and 2 are the process's standard handles as
// GetStdHandle gives them at the time of each call, 3 and 4 are reserved and carry nothing, and
// the rest name the files this layer opened. A failure returns GetLastError, through
// StatusOfError, the one place where a code becomes a status.
//
// Console output is written with WriteFile on the raw handle: no C runtime stream and so no
// text mode is involved, and an LF is never turned into CR LF.
#include "textio/os-win32.h"

#include <winioctl.h>  // FILE_DEVICE_NULL
#include <winternl.h>  // NtQueryVolumeInformationFile

#include <cstdint>
#include <cstring>
#include <string_view>

#include "textio/os.h"

namespace tv2bk {
namespace {

// As many handles as DOS gives a process by default: the five of its own and 15 files.
constexpr OsHandle kHandleCount = 20;
constexpr OsHandle kFirstFileHandle = kLastReservedHandle + 1;

// Windows numbers the device errors that DOS put to the user as a question from
// ERROR_WRITE_PROTECT (device error 0) to ERROR_GEN_FAILURE (device error 12); with the
// question turned off such a call fails with 150 plus the device error number.
constexpr DWORD kFirstDeviceError = ERROR_WRITE_PROTECT;
constexpr DWORD kLastDeviceError = ERROR_GEN_FAILURE;
constexpr OsStatus kDeviceErrorBase = 150;

// The prefix of the long form GetFinalPathNameByHandle gives a name in.
constexpr std::string_view kLongPathPrefix = "\\\\?\\";

// A file this layer opened. Only disk files have a position: Windows moves the pointer of a
// pipe or a device without complaint, which would give sizes that mean nothing.
struct OpenFile {
  HANDLE handle;  // nullptr: the slot is free
  bool seekable;
};

OpenFile open_files[kHandleCount];

OsStatus LastStatus() {
  return StatusOfError(GetLastError());
}

DWORD StdHandleId(OsHandle number) {
  switch (number) {
    case kStdInputHandle:
      return STD_INPUT_HANDLE;
    case kStdOutputHandle:
      return STD_OUTPUT_HANDLE;
    default:
      return STD_ERROR_HANDLE;
  }
}

// The Windows handle a number stands for; ERROR_INVALID_HANDLE for a number that names none.
OsStatus Lookup(OsHandle number, HANDLE* handle) {
  if (number <= kStdErrorHandle) {
    *handle = GetStdHandle(StdHandleId(number));
    const bool none = *handle == nullptr || *handle == INVALID_HANDLE_VALUE;
    return none ? ERROR_INVALID_HANDLE : 0;
  }
  if (number < kFirstFileHandle || number >= kHandleCount) return ERROR_INVALID_HANDLE;
  *handle = open_files[number].handle;
  return *handle == nullptr ? ERROR_INVALID_HANDLE : 0;
}

// A standard handle may be redirected at any time, so it is asked each time.
bool Seekable(OsHandle number, HANDLE handle) {
  if (number <= kStdErrorHandle) return GetFileType(handle) == FILE_TYPE_DISK;
  return open_files[number].seekable;
}

OsStatus OpenWith(const char* name, DWORD access, DWORD disposition, OsHandle* number) {
  OsHandle free = kFirstFileHandle;
  while (free < kHandleCount && open_files[free].handle != nullptr) ++free;
  if (free == kHandleCount) return ERROR_TOO_MANY_OPEN_FILES;
  // Others may read, none may write: the output created under another name of the open input,
  // where no identity told them apart, is refused rather than truncating the input.
  const HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastStatus();
  open_files[free] = {handle, GetFileType(handle) == FILE_TYPE_DISK};
  *number = free;
  return 0;
}

// A disk file's volume and its index on that volume: together they name one file, whatever
// spelling or link led to it. A device may tell them too (kOther, known). A pipe is not asked,
// as no volume and index name it: kOther, not known.
OsFileIdentity IdentityOf(HANDLE handle) {
  OsFileIdentity identity;
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if ((type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return identity;
  }
  if (type == FILE_TYPE_DISK) identity.kind = OsFileKind::kRegular;
  identity.known = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return identity;
}

// CompareObjectHandles came with Windows 10; before it, only one handle value is known to be
// one open.
using CompareObjectHandlesRoutine = BOOL(WINAPI*)(HANDLE, HANDLE);
CompareObjectHandlesRoutine FindCompareObjectHandles() {
  const HMODULE kernel = GetModuleHandleA("kernelbase.dll");
  if (kernel == nullptr) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how an export is reached
  return reinterpret_cast<CompareObjectHandlesRoutine>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "CompareObjectHandles")));
}

void (*volatile interrupt_handler)() = nullptr;
// The thread that asked for interrupts: the handler runs on a thread of its own, and the
// interrupted one must not go on changing what the handler writes out.
HANDLE interrupted_thread = nullptr;
DWORD interrupted_thread_id = 0;

// One interrupt at a time, as a signal is blocked while its handler runs: a second Ctrl-C
// waits for the first, which ends the process.
SRWLOCK interrupt_lock = SRWLOCK_INIT;

// True when the interrupted thread is now stopped (false when it is the calling thread).
bool HoldInterruptedThread() {
  if (interrupted_thread == nullptr || GetCurrentThreadId() == interrupted_thread_id) return false;
  if (SuspendThread(interrupted_thread) == static_cast<DWORD>(-1)) return false;
  // SuspendThread only asks; reading the thread's context waits until it has stopped.
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(interrupted_thread, &context);
  return true;
}

}  // namespace

OsStatus StatusOfError(DWORD error) {
  if (error == 0 || error > UINT16_MAX) error = ERROR_GEN_FAILURE;
  if (error >= kFirstDeviceError && error <= kLastDeviceError) {
    return static_cast<OsStatus>(kDeviceErrorBase + (error - kFirstDeviceError));
  }
  return static_cast<OsStatus>(error);
}

BOOL WINAPI OsConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  void (*const handler)() = interrupt_handler;
  if (handler == nullptr) return FALSE;
  AcquireSRWLockExclusive(&interrupt_lock);
  const bool held = HoldInterruptedThread();
  handler();
  // Only a handler that returns gets here.
  if (held) ResumeThread(interrupted_thread);
  ReleaseSRWLockExclusive(&interrupt_lock);
  return TRUE;
}

OsStatus OsOpenRead(const char* name, OsHandle* handle) {
  return OpenWith(name, GENERIC_READ, OPEN_EXISTING, handle);
}

OsStatus OsCreate(const char* name, OsHandle* handle) {
  return OpenWith(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
}

OsStatus OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* delivered) {
  *delivered = 0;
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  DWORD n = 0;
  if (!ReadFile(file, buffer, count, &n, nullptr)) {
    // A pipe whose writer has gone reports that instead of delivering 0: it is the end.
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE ? 0 : StatusOfError(error);
  }
  *delivered = static_cast<uint16_t>(n);
  return 0;
}

OsStatus OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* taken) {
  // A reader that has gone (ERROR_BROKEN_PIPE, ERROR_NO_DATA) is a failure like any other.
  *taken = 0;
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  DWORD n = 0;
  if (!WriteFile(file, buffer, count, &n, nullptr)) return LastStatus();
  *taken = static_cast<uint16_t>(n);
  return 0;
}

OsStatus OsClose(OsHandle handle) {
  // The standard and reserved handles belong to the process.
  if (handle < kFirstFileHandle) return ERROR_INVALID_HANDLE;
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  open_files[handle] = {};
  return CloseHandle(file) ? 0 : LastStatus();
}

bool OsIsCharDevice(OsHandle handle) {
  HANDLE file;
  return Lookup(handle, &file) == 0 && GetFileType(file) == FILE_TYPE_CHAR;
}

bool OsIsTerminal(OsHandle handle) {
  // Only a console has a console mode; NUL and other character devices do not.
  HANDLE file;
  DWORD mode;
  return Lookup(handle, &file) == 0 && GetConsoleMode(file, &mode) != 0;
}

bool OsIsNullDevice(OsHandle handle) {
  // NUL by whatever name it was opened: the type of the device behind the handle.
  HANDLE file;
  if (Lookup(handle, &file) != 0 || GetFileType(file) != FILE_TYPE_CHAR) return false;
  IO_STATUS_BLOCK io;
  FILE_FS_DEVICE_INFORMATION device;
  return NtQueryVolumeInformationFile(file, &io, &device, sizeof device, FileFsDeviceInformation) ==
             0 &&
         device.DeviceType == FILE_DEVICE_NULL;
}

OsStatus OsSeek(OsHandle handle, int32_t distance, uint8_t method, int32_t* new_position) {
  DWORD move_method;
  switch (method) {
    case kSeekFromStart:
      move_method = FILE_BEGIN;
      break;
    case kSeekFromCurrent:
      move_method = FILE_CURRENT;
      break;
    case kSeekFromEnd:
      move_method = FILE_END;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  if (!Seekable(handle, file)) return ERROR_SEEK_ON_DEVICE;
  // A move whose target may lie beyond 32 bits is undone when it does; the common queries
  // (distance 0 from here, any distance from the start) cannot get there and cost one call.
  const bool may_overflow =
      !(move_method == FILE_BEGIN || (move_method == FILE_CURRENT && distance == 0));
  LARGE_INTEGER before = {};
  if (may_overflow && !SetFilePointerEx(file, {}, &before, FILE_CURRENT)) {
    return LastStatus();
  }
  LARGE_INTEGER to;
  to.QuadPart = distance;
  LARGE_INTEGER after;
  if (!SetFilePointerEx(file, to, &after, move_method)) return LastStatus();
  if (after.QuadPart > INT32_MAX) {
    if (may_overflow) SetFilePointerEx(file, before, nullptr, FILE_BEGIN);
    return ERROR_ARITHMETIC_OVERFLOW;
  }
  *new_position = static_cast<int32_t>(after.QuadPart);
  return 0;
}

// Every query is one call: the system keeps the pointer and this layer does not.
bool OsPositionIsKept(OsHandle) {
  return false;
}

bool OsStatusIsNotFound(OsStatus status) {
  // A name Windows refuses as malformed (a quote in it) or too long names no file that could
  // exist.
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ||
         status == ERROR_INVALID_NAME || status == ERROR_FILENAME_EXCED_RANGE;
}

bool OsStatusIsClosedHandle(OsStatus status) {
  return status == ERROR_INVALID_HANDLE;
}

OsStatus OsIdentifyHandle(OsHandle handle, OsFileIdentity* identity) {
  *identity = OsFileIdentity{};
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  *identity = IdentityOf(file);
  return 0;
}

OsFileIdentity OsIdentifyName(const char* name) {
  // No access asked for: the file's identity can be read even while others hold it open.
  const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return OsFileIdentity{};
  const OsFileIdentity identity = IdentityOf(named);
  CloseHandle(named);
  return identity;
}

OsStatus OsFactsOfName(const char* name, OsFileFacts* facts) {
  // Backup semantics open a folder too, which is then told as no ordinary file.
  const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return LastStatus();
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD type = GetFileType(named);
  const bool told = GetFileInformationByHandle(named, &info) != 0;
  const OsStatus status = told || type == FILE_TYPE_PIPE ? 0 : LastStatus();
  CloseHandle(named);
  if (status != 0) return status;
  *facts = OsFileFacts{};
  if (type == FILE_TYPE_PIPE) {
    facts->kind = OsFileKind::kPipe;
  } else if (type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    facts->kind = OsFileKind::kRegular;
  }
  if (told) {
    facts->links = info.nNumberOfLinks;
    facts->mode = info.dwFileAttributes;
  }
  return 0;
}

OsStatus OsResolveName(const char* name, char* out, int capacity) {
  const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return LastStatus();
  char final_name[MAX_PATH + kLongPathPrefix.size() + 1];
  const DWORD length = GetFinalPathNameByHandleA(named, final_name, sizeof final_name,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const OsStatus status = length == 0 ? LastStatus() : 0;
  CloseHandle(named);
  if (status != 0) return status;
  if (length >= sizeof final_name) return ERROR_FILENAME_EXCED_RANGE;
  // "\\?\C:\..." names the same file as "C:\...", which the narrow calls take.
  std::string_view resolved(final_name, length);
  if (resolved.substr(0, kLongPathPrefix.size()) == kLongPathPrefix) {
    resolved.remove_prefix(kLongPathPrefix.size());
  }
  if (capacity <= 0 || resolved.size() >= static_cast<size_t>(capacity)) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  std::memcpy(out, resolved.data(), resolved.size());
  out[resolved.size()] = '\0';
  return 0;
}

OsStatus OsCreateNew(const char* name, OsHandle* handle) {
  return OpenWith(name, GENERIC_WRITE, CREATE_NEW, handle);
}

bool OsStatusIsTaken(OsStatus status) {
  return status == ERROR_FILE_EXISTS || status == ERROR_ALREADY_EXISTS;
}

OsStatus OsKeepMode(OsHandle handle, const OsFileFacts& facts) {
  HANDLE file;
  if (const OsStatus status = Lookup(handle, &file); status != 0) return status;
  FILE_BASIC_INFO info{};  // times of 0 stay as they are
  info.FileAttributes = facts.mode == 0 ? FILE_ATTRIBUTE_NORMAL : facts.mode;
  return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0 ? 0
                                                                                  : LastStatus();
}

OsStatus OsReplace(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? 0
             : LastStatus();
}

OsStatus OsRemove(const char* name) {
  return DeleteFileA(name) != 0 ? 0 : LastStatus();
}

bool OsSharesOpenFile(OsHandle a, OsHandle b) {
  HANDLE first;
  HANDLE second;
  if (Lookup(a, &first) != 0 || Lookup(b, &second) != 0) return false;
  if (first == second) return true;
  static const CompareObjectHandlesRoutine compare = FindCompareObjectHandles();
  return compare != nullptr && compare(first, second) != 0;
}

bool OsSameTerminal(OsHandle a, OsHandle b) {
  // A process has at most one console: two handles that both have a console mode are on it.
  return OsIsTerminal(a) && OsIsTerminal(b);
}

namespace {

// Room for a system message in one line.
constexpr DWORD kStatusTextSize = 256;
char status_text[kStatusTextSize];

}  // namespace

OsEntryStatus OsStatName(const char* name) {
  OsEntryStatus status;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return status;
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool device = (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
  status.kind = folder ? OsEntryKind::kFolder : device ? OsEntryKind::kOther : OsEntryKind::kFile;
  constexpr int kHighShift = 32;
  status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << kHighShift) | data.nFileSizeLow;
  // FILETIME counts 100 ns steps.
  constexpr int64_t kNanosPerTick = 100;
  const uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << kHighShift) |
      data.ftLastWriteTime.dwLowDateTime;
  status.modified = static_cast<int64_t>(ticks) * kNanosPerTick;
  return status;
}

OsStatus OsListFolder(const char* folder,
                      void (*each)(void* context, const char* name, bool is_folder),
                      void* context) {
  char pattern[MAX_PATH + 3];
  const size_t length = std::strlen(folder);
  if (length + 3 > sizeof pattern) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(pattern, folder, length);
  std::memcpy(pattern + length, "\\*", 3);
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return LastStatus();
  do {
    const char* name = data.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    each(context, name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileA(find, &data));
  const DWORD error = GetLastError();
  FindClose(find);
  return error == ERROR_NO_MORE_FILES ? 0 : StatusOfError(error);
}

bool OsProcessAlive(uint32_t process_id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const DWORD waited = WaitForSingleObject(process, 0);
  CloseHandle(process);
  return waited != WAIT_OBJECT_0;
}

const char* OsStatusText(OsStatus status) {
  DWORD error = status;
  // A device error's status names the code it came from (a code of 150 to 162 itself reads
  // as that device error too: the statuses share the numbers).
  constexpr OsStatus kLastDeviceStatus = kDeviceErrorBase + (kLastDeviceError - kFirstDeviceError);
  if (status >= kDeviceErrorBase && status <= kLastDeviceStatus) {
    error = kFirstDeviceError + (status - kDeviceErrorBase);
  }
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, status_text, kStatusTextSize, nullptr);
  // The system's text ends with a full stop and a line end, which a message does not need.
  while (n > 0 && (status_text[n - 1] == '\r' || status_text[n - 1] == '\n' ||
                   status_text[n - 1] == '.' || status_text[n - 1] == ' ')) {
    --n;
  }
  if (n == 0) {
    wsprintfA(status_text, "system error %u", static_cast<unsigned>(error));
    return status_text;
  }
  status_text[n] = '\0';
  return status_text;
}

void OsOnInterrupt(void (*handler)()) {
  interrupt_handler = handler;
  if (interrupted_thread == nullptr) {
    interrupted_thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, GetCurrentThreadId());
    interrupted_thread_id = GetCurrentThreadId();
  }
  // Ctrl-C and Ctrl-Break both reach OsConsoleControl, on a thread Windows starts for them;
  // a Ctrl-C that the parent process chose to ignore is taken again, as a signal handler would.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OsConsoleControl, TRUE);
}

void OsExitNow(int code) {
  ExitProcess(static_cast<UINT>(code));
}

int OsWideToNames(const wchar_t* text, char* out, int capacity) {
  const UINT code_page = GetACP();
  // UTF-8 holds every character, and takes neither the flag nor a replacement character.
  const bool utf8 = code_page == CP_UTF8;
  const char replacement[] = {kNoSuchNameCharacter, '\0'};
  const int n = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1, out,
                                    capacity, utf8 ? nullptr : replacement, nullptr);
  return n > 0 ? n - 1 : -1;
}

}  // namespace tv2bk
