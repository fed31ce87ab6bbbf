#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

  // A directory opens for reading; reading it is what fails.
  ASSERT_EQ(OsOpenRead(dir_.Path("").c_str(), &handle), 0);
  char bytes[8];
  uint16_t count = 99;
  EXPECT_EQ(OsRead(handle, bytes, sizeof bytes, &count), EISDIR);
  EXPECT_EQ(count, 0);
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

TEST_F(OsTest, NamesSameFileByDeviceAndInode) {
  const std::string path = dir_.Path("in");
  WriteWholeFile(path, "x");
  WriteWholeFile(dir_.Path("other"), "x");
  ASSERT_EQ(link(path.c_str(), dir_.Path("hard").c_str()), 0);
  ASSERT_EQ(symlink(path.c_str(), dir_.Path("soft").c_str()), 0);
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &handle), 0);
  struct Case {
    std::string name;
    bool same;
  };
  const std::vector<Case> cases = {
      {path, true},
      {dir_.Path("./in"), true},
      {dir_.Path("hard"), true},
      {dir_.Path("soft"), true},
      {dir_.Path("other"), false},
      {dir_.Path("missing"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OsNamesSameFile(handle, c.name.c_str()), c.same);
  }
  OsHandle again = 0;
  OsHandle other = 0;
  ASSERT_EQ(OsOpenRead(dir_.Path("hard").c_str(), &again), 0);
  ASSERT_EQ(OsOpenRead(dir_.Path("other").c_str(), &other), 0);
  EXPECT_TRUE(OsHandlesSameFile(handle, again));
  EXPECT_FALSE(OsHandlesSameFile(handle, other));
  OsClose(again);
  OsClose(other);
  OsClose(handle);

  // Writing to a device truncates nothing, so a device is never "the same file".
  ASSERT_EQ(OsOpenRead("/dev/null", &handle), 0);
  EXPECT_FALSE(OsNamesSameFile(handle, "/dev/null"));
  ASSERT_EQ(OsOpenRead("/dev/null", &again), 0);
  EXPECT_FALSE(OsHandlesSameFile(handle, again));
  OsClose(again);
  OsClose(handle);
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

TEST_F(OsTest, TellsTerminalsFromOtherCharacterDevices) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(OsIsTerminal(static_cast<OsHandle>(terminal)));
  close(terminal);
  close(master);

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

}  // namespace
}  // namespace tv2bk
