// The OS layer over POSIX file descriptors. Handles are descriptors; one of 65,536 or above
// cannot be told in 16 bits and is refused. A failure returns errno.
//
// The position of a regular file this layer opened is kept here as well, since every read,
// write and seek on it passes through: the query "distance 0 from here", asked once per line
// for the progress percentage, is answered without a system call. Any other handle is asked
// of the system every time.
//
// POSIX has no critical-error question to suppress: a drive that is not ready or a protected
// medium simply makes the call fail with its errno, which is stored like any other code.
#define _FILE_OFFSET_BITS 64  // sizes of 2 GiB or more must be seen, to be refused

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not C++
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/kcmp.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/os.h"

namespace tv2bk {
namespace {

constexpr int kMaxHandle = UINT16_MAX;
constexpr mode_t kCreateMode = 0666;     // the umask takes away what the user does not grant
constexpr mode_t kOwnerOnlyMode = 0600;  // a file being written in place of another one
constexpr mode_t kPermissionBits = 07777;
// Where the system keeps its null device: only to learn which device that is.
constexpr const char* kNullDevicePath = "/dev/null";

// The one place a failure becomes a status. A zero errno would read as success, so it is
// reported as an I/O error instead; so is a code that does not fit in 16 bits.
OsStatus StatusOf(int error) {
  if (error <= 0 || error > UINT16_MAX) return EIO;
  return static_cast<OsStatus>(error);
}

OsStatus LastStatus() {
  return StatusOf(errno);
}

// Regular files opened here, with the position each stands at. Each handle has one slot, by
// its number; a file whose slot another one holds is simply not kept, and its queries go to
// the system.
constexpr int kKeptFileSlots = 16;
struct KeptPosition {
  int fd = -1;  // -1: a free slot
  off_t position = 0;
};
KeptPosition kept_files[kKeptFileSlots];

KeptPosition* KeptFile(int fd) {
  KeptPosition& slot = kept_files[fd % kKeptFileSlots];
  return slot.fd == fd ? &slot : nullptr;
}

void Forget(int fd) {
  if (KeptPosition* kept = KeptFile(fd)) kept->fd = -1;
}

// A fresh descriptor starts at position 0. Only a regular file is kept: a device or a FIFO
// answers seeks by rules of its own (or refuses them), so it is always asked.
void KeepIfRegular(int fd, bool regular) {
  Forget(fd);  // an entry left by a number that was closed behind this layer's back
  if (!regular) return;
  KeptPosition& slot = kept_files[fd % kKeptFileSlots];
  if (slot.fd >= 0) return;
  slot.fd = fd;
  slot.position = 0;
}

void Advance(int fd, ssize_t bytes) {
  if (KeptPosition* kept = KeptFile(fd)) kept->position += bytes;
}

// `refuse_directory`: a directory is refused as Windows refuses it, rather than opened for
// reads that all fail.
OsStatus OpenWith(const char* name, int flags, bool refuse_directory, OsHandle* handle,
                  mode_t mode = kCreateMode) {
  int fd;
  do {
    fd = open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastStatus();
  if (fd <= kLastReservedHandle) {
    // A reserved handle was free; one the release would skip must not carry a file.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLastReservedHandle + 1);
    const int error = errno;
    close(fd);
    if (moved < 0) return StatusOf(error);
    fd = moved;
  }
  if (fd > kMaxHandle) {
    close(fd);
    return EMFILE;
  }
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
  if (known && refuse_directory && S_ISDIR(info.st_mode)) {
    close(fd);
    return EISDIR;
  }
  KeepIfRegular(fd, known && S_ISREG(info.st_mode));
  *handle = static_cast<OsHandle>(fd);
  return 0;
}

// Every kind of object has its device and inode; only the kind says whether it can clash.
OsFileIdentity IdentityOf(const struct stat& info) {
  OsFileIdentity identity;
  if (S_ISREG(info.st_mode)) {
    identity.kind = OsFileKind::kRegular;
  } else if (S_ISFIFO(info.st_mode)) {
    identity.kind = OsFileKind::kPipe;  // a FIFO and an unnamed pipe alike
  }
  identity.known = true;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return identity;
}

// Whether two descriptors share one open file description, told by a flag that belongs to the
// description: set on one, it shows on the other only if they share it. This serves only where
// the kernel's own comparison is refused. The description may be shared with other processes
// (a shell's pipeline), so the flag toggled is one with no effect on that kind for the moment it
// is set: O_APPEND on a pipe or a socket (O_NONBLOCK there would make another process's call
// fail with EAGAIN), O_NONBLOCK on a regular file (where O_APPEND would move another writer's
// bytes). A device may heed either, so it is told by no flag and counts as not shared.
bool SharedByFlags(int a, int b) {
  struct stat info;
  if (fstat(a, &info) != 0) return false;
  int harmless;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    harmless = O_APPEND;
  } else if (S_ISREG(info.st_mode)) {
    harmless = O_NONBLOCK;
  } else {
    return false;
  }
  const int flags_a = fcntl(a, F_GETFL);
  const int flags_b = fcntl(b, F_GETFL);
  if (flags_a < 0 || flags_b < 0 || flags_a != flags_b) return false;
  if (fcntl(a, F_SETFL, flags_a ^ harmless) != 0) return false;
  const int seen = fcntl(b, F_GETFL);
  fcntl(a, F_SETFL, flags_a);
  return seen >= 0 && seen != flags_b;
}

void (*volatile interrupt_handler)() = nullptr;

void OnInterruptSignal(int /*signal*/) {
  if (interrupt_handler != nullptr) interrupt_handler();
}

}  // namespace

OsStatus OsOpenRead(const char* name, OsHandle* handle) {
  return OpenWith(name, O_RDONLY | O_CLOEXEC, true, handle);
}

OsStatus OsCreate(const char* name, OsHandle* handle) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, false, handle);
}

OsStatus OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* delivered) {
  ssize_t n;
  do {
    n = read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    *delivered = 0;
    return LastStatus();
  }
  Advance(handle, n);
  *delivered = static_cast<uint16_t>(n);
  return 0;
}

OsStatus OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* taken) {
  // A pipe or a terminal returns part of a write when a signal stops the process while it waits
  // for room (Ctrl-Z, then fg): the rest is written on. Only a call that takes nothing ends the
  // loop, and once some bytes went out its refusal shows as the short count, as write itself
  // tells a full disk or a file-size limit.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t done = 0;
  while (done < count) {
    ssize_t n;
    do {
      n = write(handle, bytes + done, count - done);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0 && done == 0) {
        *taken = 0;
        return LastStatus();
      }
      break;
    }
    Advance(handle, n);
    done = static_cast<uint16_t>(done + n);
  }
  *taken = done;
  return 0;
}

OsStatus OsClose(OsHandle handle) {
  // Retrying a close after EINTR could close a descriptor opened meanwhile; Linux has
  // released it already.
  Forget(handle);
  if (close(handle) != 0 && errno != EINTR) return LastStatus();
  return 0;
}

bool OsIsCharDevice(OsHandle handle) {
  if (isatty(handle) == 1) return true;
  struct stat info;
  return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

bool OsIsTerminal(OsHandle handle) {
  return isatty(handle) != 0;
}

bool OsIsNullDevice(OsHandle handle) {
  // The same character device: its major and minor numbers, whatever node or name led to it.
  struct stat open_file;
  struct stat null_device;
  if (fstat(handle, &open_file) != 0 || stat(kNullDevicePath, &null_device) != 0) return false;
  return S_ISCHR(open_file.st_mode) && S_ISCHR(null_device.st_mode) &&
         open_file.st_rdev == null_device.st_rdev;
}

namespace {

// OsSeek by the system's own seek. Kept out of line so that the query answered from a kept
// position, once a line, stays a few instructions with nothing to save and restore.
__attribute__((noinline)) OsStatus SeekBySystem(OsHandle handle, int32_t distance, uint8_t method,
                                                int32_t* new_position) {
  const bool query = method == kSeekFromCurrent && distance == 0;
  KeptPosition* const kept = KeptFile(handle);
  int whence;
  switch (method) {
    case kSeekFromStart:
      whence = SEEK_SET;
      break;
    case kSeekFromCurrent:
      whence = SEEK_CUR;
      break;
    case kSeekFromEnd:
      whence = SEEK_END;
      break;
    default:
      return EINVAL;
  }
  // A move whose target may lie beyond 32 bits is undone when it does; the common queries
  // (distance 0 from here, any distance from the start) cannot get there and cost one call.
  const bool may_overflow = !(whence == SEEK_SET || query);
  off_t before = 0;
  if (may_overflow) {
    before = lseek(handle, 0, SEEK_CUR);
    if (before < 0) return LastStatus();
  }
  const off_t after = lseek(handle, distance, whence);
  if (after < 0) return LastStatus();
  if (after > INT32_MAX) {
    if (may_overflow && lseek(handle, before, SEEK_SET) >= 0) {
      if (kept != nullptr) kept->position = before;
    } else if (kept != nullptr) {
      kept->position = after;
    }
    return EOVERFLOW;
  }
  if (kept != nullptr) kept->position = after;
  *new_position = static_cast<int32_t>(after);
  return 0;
}

}  // namespace

OsStatus OsSeek(OsHandle handle, int32_t distance, uint8_t method, int32_t* new_position) {
  const KeptPosition* const kept = KeptFile(handle);
  if (kept == nullptr || method != kSeekFromCurrent || distance != 0) {
    return SeekBySystem(handle, distance, method, new_position);
  }
  if (kept->position > INT32_MAX) return EOVERFLOW;
  *new_position = static_cast<int32_t>(kept->position);
  return 0;
}

bool OsPositionIsKept(OsHandle handle) {
  return KeptFile(handle) != nullptr;
}

bool OsStatusIsNotFound(OsStatus status) {
  return status == ENOENT || status == ENOTDIR || status == ENAMETOOLONG;
}

bool OsStatusIsClosedHandle(OsStatus status) {
  return status == EBADF;
}

OsStatus OsIdentifyHandle(OsHandle handle, OsFileIdentity* identity) {
  *identity = OsFileIdentity{};
  struct stat info;
  if (fstat(handle, &info) != 0) return LastStatus();
  *identity = IdentityOf(info);
  return 0;
}

OsFileIdentity OsIdentifyName(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0) return OsFileIdentity{};
  return IdentityOf(info);
}

bool OsSharesOpenFile(OsHandle a, OsHandle b) {
#if defined(__linux__) && defined(SYS_kcmp)
  // 0: the same open file description; 1 to 3 order two different ones.
  const long order = syscall(SYS_kcmp, getpid(), getpid(), KCMP_FILE, a, b);
  if (order >= 0) return order == 0;
    // Refused (a sandbox may forbid it): fall through to the portable test.
#endif
  return SharedByFlags(a, b);
}

bool OsSameTerminal(OsHandle a, OsHandle b) {
  struct stat first;
  struct stat second;
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

OsStatus OsFactsOfName(const char* name, OsFileFacts* facts) {
  struct stat info;
  if (stat(name, &info) != 0) return LastStatus();
  facts->kind = IdentityOf(info).kind;
  facts->links = static_cast<uint32_t>(info.st_nlink);
  facts->mode = static_cast<uint32_t>(info.st_mode & kPermissionBits);
  return 0;
}

OsStatus OsResolveName(const char* name, char* out, int capacity) {
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return LastStatus();
  const size_t length = std::strlen(resolved);
  if (capacity <= 0 || length >= static_cast<size_t>(capacity)) return ENAMETOOLONG;
  std::memcpy(out, resolved, length + 1);
  return 0;
}

OsStatus OsCreateNew(const char* name, OsHandle* handle) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, false, handle, kOwnerOnlyMode);
}

bool OsStatusIsTaken(OsStatus status) {
  return status == EEXIST;
}

OsStatus OsKeepMode(OsHandle handle, const OsFileFacts& facts) {
  return fchmod(handle, static_cast<mode_t>(facts.mode)) == 0 ? 0 : LastStatus();
}

OsStatus OsReplace(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 0 : LastStatus();
}

OsStatus OsRemove(const char* name) {
  return unlink(name) == 0 ? 0 : LastStatus();
}

const char* OsStatusText(OsStatus status) {
  return std::strerror(status);
}

OsEntryStatus OsStatName(const char* name) {
  OsEntryStatus status;
  struct stat info;
  if (stat(name, &info) != 0) return status;
  status.kind = S_ISREG(info.st_mode)   ? OsEntryKind::kFile
                : S_ISDIR(info.st_mode) ? OsEntryKind::kFolder
                                        : OsEntryKind::kOther;
  status.size = static_cast<uint64_t>(info.st_size);
  constexpr int64_t kNanosPerSecond = 1000000000;
  status.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * kNanosPerSecond +
                    static_cast<int64_t>(info.st_mtim.tv_nsec);
  return status;
}

OsStatus OsListFolder(const char* folder,
                      void (*each)(void* context, const char* name, bool is_folder),
                      void* context) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return LastStatus();
  const int dir_fd = dirfd(dir);
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    const bool is_folder = fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    each(context, name, is_folder);
  }
  const int error = errno;
  closedir(dir);
  return error == 0 ? 0 : StatusOf(error);
}

bool OsProcessAlive(uint32_t process_id) {
  if (process_id == 0 || process_id > static_cast<uint32_t>(INT32_MAX)) return true;
  if (kill(static_cast<pid_t>(process_id), 0) != 0 && errno == ESRCH) return false;
#ifdef __linux__
  // "/proc/PID/stat", and its first fields up to the state.
  constexpr size_t kProcStatNameRoom = 32;
  constexpr size_t kProcStatRoom = 128;
  // A process that ended but that its parent has not waited for yet still answers kill; its
  // state in /proc says it is a zombie.
  char name[kProcStatNameRoom];
  std::snprintf(name, sizeof name, "/proc/%u/stat", static_cast<unsigned>(process_id));
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char stat[kProcStatRoom];
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return true;
  stat[n] = '\0';
  // "PID (NAME) STATE ...": the name may hold spaces and parentheses, the state follows the
  // last ")".
  const char* end = std::strrchr(stat, ')');
  return end == nullptr || end[1] != ' ' || end[2] != 'Z';
#else
  return true;
#endif
}

void OsOnInterrupt(void (*handler)()) {
  interrupt_handler = handler;
  // A shell starts a background job with SIGINT ignored so that Ctrl-C at the terminal leaves
  // it running; a handler would undo that.
  struct sigaction inherited = {};
  if (sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void OsExitNow(int code) {
  _exit(code);
}

}  // namespace tv2bk
