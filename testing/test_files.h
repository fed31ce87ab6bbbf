// What the tests of real files share: a scratch directory, a fixture that also keeps the
// pending I/O error clear, whole-file reads and writes, and a descriptor redirected for the
// length of a scope. POSIX test code only.
#ifndef TV2BK_TESTING_TEST_FILES_H_
#define TV2BK_TESTING_TEST_FILES_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "textio/text_file.h"

namespace tv2bk {

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(std::string_view name) const;

 private:
  std::string root_;
};

// A test with a scratch directory of its own, which finds no I/O error pending and leaves none
// for the next test.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeIoError(); }
  void TearDown() override { TakeIoError(); }

  TempDir dir_;
};

void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);
long FileSizeOf(const std::string& path);

// Binds `file` to `path`, gives it `buffer` of `capacity` bytes (none: its own) and opens it.
void OpenForReading(TextFile& file, const std::string& path, uint8_t* buffer = nullptr,
                    uint16_t capacity = 0);
void OpenForWriting(TextFile& file, const std::string& path, uint8_t* buffer = nullptr,
                    uint16_t capacity = 0);

// Every line TextFileReadLine returns until TextFileAtEnd; stops after `limit` lines so a
// reader that consumes nothing cannot hang the test.
std::vector<std::string> ReadAllLines(TextFile& file, uint8_t capacity, int limit = 10000);

// Points descriptor `fd` at what `target` is open on until the end of the scope.
class RedirectedFd {
 public:
  RedirectedFd(int fd, int target);
  ~RedirectedFd();
  RedirectedFd(const RedirectedFd&) = delete;
  RedirectedFd& operator=(const RedirectedFd&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace tv2bk

#endif  // TV2BK_TESTING_TEST_FILES_H_
