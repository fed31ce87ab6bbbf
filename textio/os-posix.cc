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

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not C++
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/kcmp.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textio/os.h"

namespace tv2bk {
namespace {

constexpr int kMaxHandle = UINT16_MAX;
constexpr mode_t kCreateMode = 0666;  // the umask takes away what the user does not grant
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
OsStatus OpenWith(const char* name, int flags, bool refuse_directory, OsHandle* handle) {
  int fd;
  do {
    fd = open(name, flags, kCreateMode);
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

const char* OsStatusText(OsStatus status) {
  return std::strerror(status);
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
