#include "check/check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/test_files.h"

namespace tv2bk {
namespace {

std::vector<std::string> Formatted(HelpIndex& index) {
  std::vector<std::string> lines;
  for (const Diagnostic& d : index.Finish()) lines.push_back(FormatDiagnostic("f", d));
  return lines;
}

class ScanTextFileTest : public FileTest {};

// Random files, read from disk through the text files as the command reads them and split in
// memory as the page splits them, give the same diagnostics: the two agree on every piece, its
// line and its columns. Line ends, long lines and markup are frequent on purpose, and the file
// buffer is small, so that loads end everywhere: between a CR and its LF, inside a piece.
TEST_F(ScanTextFileTest, ReadsAsTheInMemorySplitDoes) {
  const char kAlphabet[] = "\r\r\n\n\x1A\t~~:%@{ ab(-";
  constexpr int kMaxBuffer = 40;
  std::mt19937 random(140);
  static uint8_t buffer[kMaxBuffer];
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int size = static_cast<int>(random() % 3000);
    const bool long_lines = round % 3 == 0;
    for (int i = 0; i < size; ++i) {
      const char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
      text += long_lines && (c == '\r') ? 'x' : c;
    }
    const std::string path = dir_.Path("f.tav");
    WriteWholeFile(path, text);

    HelpIndex from_disk;
    TextFile file;
    const auto capacity = static_cast<uint16_t>(1 + random() % kMaxBuffer);
    OpenForReading(file, path, buffer, capacity);
    FileScan disk_scan(from_disk, from_disk.AddFile("f"));
    ASSERT_EQ(ScanTextFile(file, disk_scan), 0);
    TextFileClose(file);

    HelpIndex in_memory;
    FileScan memory_scan(in_memory, in_memory.AddFile("f"));
    ScanText(memory_scan, text);
    ASSERT_EQ(Formatted(from_disk), Formatted(in_memory))
        << "round " << round << ", buffer of " << capacity;
  }
}

TEST_F(ScanTextFileTest, GivesTheCodeOfAFailedRead) {
  HelpIndex index;
  TextFile file;
  // Linux: the address 0 of the process, never mapped, is a read that fails at once.
  OpenForReading(file, "/proc/self/mem");
  ASSERT_EQ(TakeIoError(), 0);
  FileScan scan(index, index.AddFile("dir"));
  EXPECT_NE(ScanTextFile(file, scan), 0);
  EXPECT_FALSE(IoErrorPending());
  TextFileClose(file);
}

}  // namespace
}  // namespace tv2bk
