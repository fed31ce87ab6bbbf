/*
 * Gives tests real files to work on: scratch directories, whole-file access that goes through the
 * standard library rather than TextFile, and openers that bind, buffer and open a TextFile in that
 * order. TempDir and RedirectedFd undo their effect in their destructors, so scope decides how
 * long it lasts.
 */
#include "testing/test_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testing/test_strings.h"

namespace tv2bk {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tv2bk-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern then holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::Path(std::string_view name) const {
  return root_ + "/" + std::string(name);
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string; FileSizeOf tells the two apart with -1.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long FileSizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

namespace {

void BindWithBuffer(TextFile& file, const std::string& path, uint8_t* buffer, uint16_t capacity) {
  // S cuts a path at 255 bytes.
  TextFileBind(file, S(path));
  if (buffer != nullptr) TextFileSetBuffer(file, buffer, capacity);
}

}  // namespace

void OpenForReading(TextFile& file, const std::string& path, uint8_t* buffer, uint16_t capacity) {
  BindWithBuffer(file, path, buffer, capacity);
  TextFileOpenRead(file);
}

void OpenForWriting(TextFile& file, const std::string& path, uint8_t* buffer, uint16_t capacity) {
  BindWithBuffer(file, path, buffer, capacity);
  TextFileCreate(file);
}

std::vector<std::string> ReadAllLines(TextFile& file, uint8_t capacity, int limit) {
  std::vector<std::string> lines;
  ShortString line;
  // The end test comes first, so a limit of 0 gives no lines.
  while (!TextFileAtEnd(file) && limit-- > 0) {
    TextFileReadLine(file, line, capacity);
    lines.emplace_back(line.View());
  }
  return lines;
}

RedirectedFd::RedirectedFd(int fd, int target) : fd_(fd), saved_(dup(fd)) {
  // Flushes stdio output still buffered, so that it reaches the old destination before the switch.
  std::fflush(nullptr);
  if (dup2(target, fd) < 0) throw std::runtime_error("dup2 failed");
}

RedirectedFd::~RedirectedFd() {
  // saved_ is -1 when dup failed, which leaves nothing to restore.
  if (saved_ >= 0) {
    dup2(saved_, fd_);
    close(saved_);
  }
}

}  // namespace tv2bk
