#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"
#include "textio/os.h"

namespace tv2bk {
namespace {

using OsTest = FileTest;

TEST_F(OsTest, CreateTruncatesAndTakesModeFromTheUmask) {
  const std::string path = dir_.Path("out");
  WriteWholeFile(path, "old contents");
  const mode_t saved = umask(027);
  OsHandle handle = 0;
  const OsStatus status = OsCreate(path.c_str(), &handle);
  umask(saved);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(OsClose(handle), 0);
  EXPECT_EQ(FileSizeOf(path), 0);

  const std::string fresh = dir_.Path("fresh");
  umask(027);
  const OsStatus fresh_status = OsCreate(fresh.c_str(), &handle);
  umask(saved);
  ASSERT_EQ(fresh_status, 0);
  OsClose(handle);
  struct stat info;
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(OsTest, RefusedCallsGiveErrno) {
  OsHandle handle = 0;
  EXPECT_EQ(OsOpenRead(dir_.Path("missing").c_str(), &handle), ENOENT);
  EXPECT_EQ(OsCreate(dir_.Path("no-dir/out").c_str(), &handle), ENOENT);

  // A directory is refused for reading, and gives no handle; it is there all the same.
  handle = 99;
  EXPECT_EQ(OsOpenRead(dir_.Path("").c_str(), &handle), EISDIR);
  EXPECT_EQ(handle, 99);
  EXPECT_FALSE(OsStatusIsNotFound(EISDIR));

  // A file opened for reading takes no write.
  WriteWholeFile(dir_.Path("in"), "text");
  ASSERT_EQ(OsOpenRead(dir_.Path("in").c_str(), &handle), 0);
  uint16_t count = 99;
  EXPECT_EQ(OsWrite(handle, "x", 1, &count), EBADF);
  EXPECT_EQ(OsClose(handle), 0);
  EXPECT_EQ(OsClose(handle), EBADF);
}

TEST_F(OsTest, TellsCharacterDevicesFromFilesAndPipes) {
  WriteWholeFile(dir_.Path("file"), "x");
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool device;
  };
  const std::vector<Case> cases = {{"/dev/null", true},
                                   {"/dev/full", true},
                                   {dir_.Path("file"), false},
                                   {dir_.Path("fifo"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = open(c.path.c_str(), O_RDWR);  // read and write: a FIFO open never waits
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OsIsCharDevice(static_cast<OsHandle>(fd)), c.device);
    close(fd);
    EXPECT_FALSE(OsIsCharDevice(static_cast<OsHandle>(fd)));  // a closed handle
  }
}

OsFileIdentity IdentityOfHandle(int fd) {
  OsFileIdentity identity;
  EXPECT_EQ(OsIdentifyHandle(static_cast<OsHandle>(fd), &identity), 0);
  return identity;
}

TEST_F(OsTest, IdentifiesFilesAndPipesByDeviceAndInode) {
  const std::string path = dir_.Path("in");
  WriteWholeFile(path, "x");
  WriteWholeFile(dir_.Path("other"), "x");
  ASSERT_EQ(link(path.c_str(), dir_.Path("hard").c_str()), 0);
  ASSERT_EQ(symlink(path.c_str(), dir_.Path("soft").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir_.Path("fifo").c_str(), dir_.Path("fifo-link").c_str()), 0);
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &handle), 0);
  const OsFileIdentity in = IdentityOfHandle(handle);
  EXPECT_EQ(in.kind, OsFileKind::kRegular);
  const OsFileIdentity fifo = OsIdentifyName(dir_.Path("fifo").c_str());
  EXPECT_EQ(fifo.kind, OsFileKind::kPipe);
  struct Case {
    std::string name;
    const OsFileIdentity* same_as;  // null: the same as neither
  };
  const std::vector<Case> cases = {
      {path, &in},
      {dir_.Path("./in"), &in},
      {dir_.Path("hard"), &in},
      {dir_.Path("soft"), &in},
      {dir_.Path("fifo-link"), &fifo},  // two names of one FIFO
      {dir_.Path("other"), nullptr},
      {dir_.Path("missing"), nullptr},
      {dir_.Path(""), nullptr},  // a directory
      {"/dev/null", nullptr},    // writing to a device truncates nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OsFileIdentity named = OsIdentifyName(c.name.c_str());
    EXPECT_EQ(OsSameFile(named, in), c.same_as == &in);
    EXPECT_EQ(OsSameFile(named, fifo), c.same_as == &fifo);
  }
  EXPECT_FALSE(OsSameFile(OsIdentifyName("/dev/null"), OsIdentifyName("/dev/null")));

  // Two names of one device or directory are one object, though never one file that clashes.
  struct ObjectCase {
    std::string a, b;
    bool same;
  };
  const std::vector<ObjectCase> objects = {
      {"/dev/null", "/dev/null", true},
      {"/dev/null", "/dev/zero", false},
      {dir_.Path(""), dir_.Path("."), true},
      {path, dir_.Path("hard"), true},
      {dir_.Path("fifo"), dir_.Path("fifo-link"), true},
      {path, dir_.Path("other"), false},
      {dir_.Path("missing"), dir_.Path("missing"), false},  // nothing told
  };
  for (const ObjectCase& c : objects) {
    SCOPED_TRACE(c.a + " " + c.b);
    EXPECT_EQ(OsSameObject(OsIdentifyName(c.a.c_str()), OsIdentifyName(c.b.c_str())), c.same);
  }
  const int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_TRUE(OsSameObject(IdentityOfHandle(null_fd), OsIdentifyName("/dev/null")));
  close(null_fd);

  // A second open is the same file; an open FIFO is the FIFO its name leads to; both ends of an
  // unnamed pipe are one pipe, and another pipe is another.
  OsHandle again = 0;
  ASSERT_EQ(OsOpenRead(dir_.Path("hard").c_str(), &again), 0);
  EXPECT_TRUE(OsSameFile(IdentityOfHandle(again), in));
  OsClose(again);
  const int fifo_fd = open(dir_.Path("fifo").c_str(), O_RDWR);  // read and write: no wait
  ASSERT_GE(fifo_fd, 0);
  EXPECT_TRUE(OsSameFile(IdentityOfHandle(fifo_fd), fifo));
  close(fifo_fd);
  int ends[2];
  int other_ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(pipe(other_ends), 0);
  EXPECT_EQ(IdentityOfHandle(ends[0]).kind, OsFileKind::kPipe);
  EXPECT_TRUE(OsSameFile(IdentityOfHandle(ends[0]), IdentityOfHandle(ends[1])));
  EXPECT_FALSE(OsSameFile(IdentityOfHandle(ends[0]), IdentityOfHandle(other_ends[0])));
  for (const int fd : {ends[0], ends[1], other_ends[0], other_ends[1]}) close(fd);

  // A handle that is not open fails and tells no identity.
  OsClose(handle);
  OsFileIdentity closed;
  closed.kind = OsFileKind::kRegular;
  EXPECT_EQ(OsIdentifyHandle(handle, &closed), EBADF);
  EXPECT_TRUE(OsStatusIsClosedHandle(EBADF));
  EXPECT_FALSE(OsStatusIsClosedHandle(ENOENT));
  EXPECT_EQ(closed.kind, OsFileKind::kOther);
  EXPECT_FALSE(closed.known);
}

// Pipes: a duplicate of an end shares its open, the other end does not, nor does a second open
// of one FIFO with the same flags (read and write, so that no open waits).
void ExpectPipeSharingTold(const std::string& fifo) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int pipe_duplicate = dup(ends[1]);
  const int first = open(fifo.c_str(), O_RDWR);
  const int second = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int duplicate = dup(first);
  const int flags = fcntl(first, F_GETFL);
  const auto h = [](int fd) { return static_cast<OsHandle>(fd); };
  EXPECT_TRUE(OsSharesOpenFile(h(ends[1]), h(pipe_duplicate)));
  EXPECT_FALSE(OsSharesOpenFile(h(ends[0]), h(ends[1])));
  EXPECT_TRUE(OsSharesOpenFile(h(first), h(duplicate)));
  EXPECT_FALSE(OsSharesOpenFile(h(first), h(second)));
  EXPECT_EQ(fcntl(first, F_GETFL), flags);  // telling it leaves the flags as they were
  for (const int fd : {ends[0], ends[1], pipe_duplicate, first, second, duplicate}) close(fd);
}

// Two descriptors of one open (dup, as `2>&1` makes) share it; two opens of one file do not.
void ExpectSharingTold(const std::string& path) {
  const int first = open(path.c_str(), O_WRONLY | O_APPEND);
  const int second = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int flags = fcntl(first, F_GETFL);
  const int duplicate = dup(first);
  const auto h = [](int fd) { return static_cast<OsHandle>(fd); };
  EXPECT_TRUE(OsSharesOpenFile(h(first), h(duplicate)));
  EXPECT_FALSE(OsSharesOpenFile(h(first), h(second)));
  EXPECT_EQ(fcntl(first, F_GETFL), flags);  // telling it leaves the flags as they were
  for (const int fd : {first, second, duplicate}) close(fd);
}

TEST_F(OsTest, TellsOneOpenSharedByTwoHandlesFromTwoOpens) {
  WriteWholeFile(dir_.Path("file"), "");
  ExpectSharingTold(dir_.Path("file"));
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  ExpectPipeSharingTold(dir_.Path("fifo"));
}

#if defined(__linux__)
// Runs `expect` with every kcmp call failing with EPERM, as under a container's default seccomp
// profile, and exits with 0 when every expectation held. With `refuse_nonblocking`, a fcntl
// that would set O_NONBLOCK fails too: whoever shares a pipe with the process would see its
// calls fail with EAGAIN while that flag stands.
template <typename Expect>
[[noreturn]] void ExpectWithKcmpRefused(const Expect& expect, bool refuse_nonblocking) {
  // Words of seccomp_data on a little-endian machine: a system call's argument N starts at
  // args[N], its low 32 bits first.
  constexpr uint32_t kSecondArgument = offsetof(seccomp_data, args) + sizeof(uint64_t);
  constexpr uint32_t kThirdArgument = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
  const uint32_t refused_flags = refuse_nonblocking ? O_NONBLOCK : 0;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kcmp, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kSecondArgument),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kThirdArgument),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused_flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(2);
  }
  if (syscall(SYS_kcmp, getpid(), getpid(), 0, 0, 0) != -1 || errno != EPERM) _exit(3);
  expect();
  _exit(testing::Test::HasFailure() ? 1 : 0);
}

// A sandbox may refuse the kernel's own comparison of open files: the answers stay the same,
// and a pipe is never made non-blocking to find them.
TEST_F(OsTest, TellsSharingWhereTheKernelComparisonIsRefused) {
  const std::string file = dir_.Path("file");
  const std::string fifo = dir_.Path("fifo");
  WriteWholeFile(file, "");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto expect_both = [&] {
    ExpectSharingTold(file);
    ExpectPipeSharingTold(fifo);
  };
  EXPECT_EXIT(ExpectWithKcmpRefused(expect_both, false), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExpectWithKcmpRefused([&] { ExpectPipeSharingTold(fifo); }, true),
              testing::ExitedWithCode(0), "");
}
#endif

TEST_F(OsTest, TellsAMissingFileFromOneThatCannotBeOpened) {
  WriteWholeFile(dir_.Path("file"), "x");
  OsHandle handle = 0;
  struct Case {
    std::string name;
    bool not_found;
  };
  const std::vector<Case> cases = {
      {dir_.Path("missing"), true},
      {dir_.Path("no-dir/in"), true},
      {dir_.Path("file/in"), true},  // a file where a folder should be
      {std::string(300, 'n'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OsStatus status = OsOpenRead(c.name.c_str(), &handle);
    ASSERT_NE(status, 0);
    EXPECT_EQ(OsStatusIsNotFound(status), c.not_found);
  }
  for (const OsStatus status : {EACCES, EMFILE, EIO, ELOOP}) {
    SCOPED_TRACE(status);
    EXPECT_FALSE(OsStatusIsNotFound(status));
  }
}

TEST_F(OsTest, SeekRefusesPositionsBeyond32BitsAndStaysWhereItWas) {
  const std::string path = dir_.Path("sparse");
  WriteWholeFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &handle), 0);
  int32_t position = -7;
  ASSERT_EQ(OsSeek(handle, INT32_MAX, kSeekFromStart, &position), 0);
  EXPECT_EQ(position, INT32_MAX);
  EXPECT_EQ(OsSeek(handle, 1, kSeekFromCurrent, &position), EOVERFLOW);
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromEnd, &position), EOVERFLOW);
  EXPECT_EQ(OsSeek(handle, -1, kSeekFromStart, &position), EINVAL);
  EXPECT_EQ(OsSeek(handle, 0, 3, &position), EINVAL);
  position = -7;
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromCurrent, &position), 0);
  EXPECT_EQ(position, INT32_MAX);
  OsClose(handle);
}

// The query "distance 0 from here" on a regular file this layer opened is answered from the
// position it keeps; every other handle is asked of the system.
int32_t Query(OsHandle handle) {
  int32_t position = -7;
  return OsSeek(handle, 0, kSeekFromCurrent, &position) == 0 ? position : -1;
}

TEST_F(OsTest, KeepsThePositionOfFilesItOpenedThroughReadsWritesAndSeeks) {
  const std::string path = dir_.Path("kept");
  OsHandle out = 0;
  ASSERT_EQ(OsCreate(path.c_str(), &out), 0);
  uint16_t count = 0;
  ASSERT_EQ(OsWrite(out, "0123456789abcdefghij", 20, &count), 0);
  EXPECT_EQ(Query(out), 20);
  int32_t position = 0;
  ASSERT_EQ(OsSeek(out, 5, kSeekFromStart, &position), 0);
  ASSERT_EQ(OsWrite(out, "XY", 2, &count), 0);
  EXPECT_EQ(Query(out), 7);
  ASSERT_EQ(OsSeek(out, -3, kSeekFromEnd, &position), 0);
  EXPECT_EQ(Query(out), 17);
  ASSERT_EQ(OsSeek(out, 2, kSeekFromCurrent, &position), 0);
  EXPECT_EQ(Query(out), 19);
  EXPECT_EQ(OsSeek(out, -100, kSeekFromCurrent, &position), EINVAL);  // refused: no move
  EXPECT_EQ(Query(out), 19);
  OsClose(out);
  EXPECT_EQ(ReadWholeFile(path), "01234XY789abcdefghij");

  // More files than the layer keeps at once: each still gets its own true position.
  std::vector<OsHandle> handles;
  for (int i = 0; i < 12; ++i) {
    OsHandle in = 0;
    ASSERT_EQ(OsOpenRead(path.c_str(), &in), 0);
    char bytes[20];
    ASSERT_EQ(OsRead(in, bytes, static_cast<uint16_t>(i + 1), &count), 0);
    handles.push_back(in);
  }
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Query(handles[i]), i + 1);
    OsClose(handles[i]);
  }
}

TEST_F(OsTest, OnlyFilesItOpenedAreAnsweredWithoutAskingTheSystem) {
  const std::string path = dir_.Path("file");
  WriteWholeFile(path, std::string(100, 'x'));
  OsHandle own = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &own), 0);
  const int foreign = open(path.c_str(), O_RDONLY);
  ASSERT_GE(foreign, 0);
  // Moved behind the layer's back, which its contract forbids for its own handles: the kept
  // position shows that no system call was made; a foreign handle shows the system's answer.
  ASSERT_EQ(lseek(own, 40, SEEK_SET), 40);
  ASSERT_EQ(lseek(foreign, 40, SEEK_SET), 40);
  EXPECT_EQ(Query(own), 0);
  EXPECT_EQ(Query(static_cast<OsHandle>(foreign)), 40);
  close(foreign);
  OsClose(own);

  // A device or a FIFO opened here answers by its own rules: /dev/zero stays at 0 however much
  // is read, and a FIFO has no position at all.
  OsHandle zero = 0;
  ASSERT_EQ(OsOpenRead("/dev/zero", &zero), 0);
  char bytes[64];
  uint16_t count = 0;
  ASSERT_EQ(OsRead(zero, bytes, sizeof bytes, &count), 0);
  EXPECT_EQ(Query(zero), 0);
  OsClose(zero);
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // so that the open for reading never waits
  ASSERT_GE(writer, 0);
  OsHandle pipe_end = 0;
  ASSERT_EQ(OsOpenRead(fifo.c_str(), &pipe_end), 0);
  int32_t position = 0;
  EXPECT_EQ(OsSeek(pipe_end, 0, kSeekFromCurrent, &position), ESPIPE);
  OsClose(pipe_end);
  close(writer);
}

TEST_F(OsTest, KeptPositionPast32BitsIsRefusedLikeTheSystemsAnswer) {
  const std::string path = dir_.Path("sparse");
  WriteWholeFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &handle), 0);
  int32_t position = 0;
  ASSERT_EQ(OsSeek(handle, INT32_MAX - 1, kSeekFromStart, &position), 0);
  char bytes[4];
  uint16_t count = 0;
  ASSERT_EQ(OsRead(handle, bytes, 1, &count), 0);
  EXPECT_EQ(Query(handle), INT32_MAX);
  ASSERT_EQ(OsRead(handle, bytes, 1, &count), 0);
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromCurrent, &position), EOVERFLOW);
  OsClose(handle);
}

// A fresh pseudo-terminal: the master side and the name of the terminal side.
int OpenPseudoTerminal(std::string* name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  *name = ptsname(master);
  return master;
}

TEST_F(OsTest, TellsTerminalsFromOtherCharacterDevices) {
  std::string name;
  std::string other_name;
  const int master = OpenPseudoTerminal(&name);
  const int other_master = OpenPseudoTerminal(&other_name);
  ASSERT_GE(master, 0);
  ASSERT_GE(other_master, 0);
  const int terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
  const int again = open(name.c_str(), O_WRONLY | O_NOCTTY);
  const int other = open(other_name.c_str(), O_RDWR | O_NOCTTY);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(terminal, 0);
  ASSERT_GE(again, 0);
  ASSERT_GE(other, 0);
  const auto h = [](int fd) { return static_cast<OsHandle>(fd); };
  EXPECT_TRUE(OsIsTerminal(h(terminal)));
  EXPECT_TRUE(OsSameTerminal(h(terminal), h(again)));
  EXPECT_FALSE(OsSameTerminal(h(terminal), h(other)));
  EXPECT_FALSE(OsSameTerminal(h(terminal), h(null)));
  EXPECT_FALSE(OsSameTerminal(h(null), h(null)));
  for (const int fd : {terminal, again, other, null, master, other_master}) close(fd);

  WriteWholeFile(dir_.Path("file"), "x");
  for (const std::string& path : {std::string("/dev/null"), std::string("/dev/full"),
                                  std::string("/dev/zero"), dir_.Path("file")}) {
    SCOPED_TRACE(path);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(OsIsTerminal(static_cast<OsHandle>(fd)));
    close(fd);
  }
}

TEST_F(OsTest, TellsTheNullDeviceByItsIdentityNotItsName) {
  // A link of another name leads to the very device; the other devices that swallow or give
  // bytes, a terminal, a file and a pipe are something else.
  ASSERT_EQ(symlink("/dev/null", dir_.Path("quiet").c_str()), 0);
  WriteWholeFile(dir_.Path("file"), "x");
  const struct {
    std::string path;
    bool null;
  } cases[] = {
      {"/dev/null", true},  {dir_.Path("quiet"), true}, {"/dev/zero", false},
      {"/dev/full", false}, {dir_.Path("file"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = open(c.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OsIsNullDevice(static_cast<OsHandle>(fd)), c.null);
    close(fd);
    EXPECT_FALSE(OsIsNullDevice(static_cast<OsHandle>(fd)));  // a closed handle
  }

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(OsIsNullDevice(static_cast<OsHandle>(ends[1])));
  close(ends[0]);
  close(ends[1]);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  EXPECT_FALSE(OsIsNullDevice(static_cast<OsHandle>(master)));
  close(master);
}

}  // namespace
}  // namespace tv2bk
