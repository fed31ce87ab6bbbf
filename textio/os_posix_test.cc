#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "textio/os.h"
#include "textio/test_files.h"

namespace tv2bk {
namespace {

class OsTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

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

}  // namespace
}  // namespace tv2bk
