#include "check/check.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/test_files.h"

namespace tv2bk {
namespace {

// Each diagnostic as the command writes it, with its offset, end column and fixes.
std::vector<std::string> Formatted(HelpIndex& index) {
  std::vector<std::string> lines;
  for (const Diagnostic& d : index.Finish()) {
    std::string line = FormatDiagnostic("f", d) + " @" + std::to_string(d.offset) + "-" +
                       std::to_string(d.end_column);
    for (const Fix& fix : d.fixes) {
      line += " fix " + std::to_string(fix.offset) + "+" + std::to_string(fix.length) + "=" +
              EscapeText(fix.replacement);
    }
    lines.push_back(line);
  }
  return lines;
}

class ScanTextFileTest : public FileTest {};

// Random files, read from disk through the text files as the command reads them and split in
// memory as the page splits them, give the same diagnostics: the two agree on every piece, its
// line, its columns, its offsets and the fixes made of them. Line ends, long lines and markup are
// frequent on purpose, and the file buffer is small, so that loads end everywhere: between a CR and
// its LF, inside a piece.
TEST_F(ScanTextFileTest, ReadsAsTheInMemorySplitDoes) {
  const char kAlphabet[] = "\r\r\n\n\x1A\t~~:%@{ ab(-";
  // Some files start with a byte order mark, of UTF-8 or UTF-16.
  const std::string kStarts[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xEF\xBB\xBF:a"};
  constexpr int kMaxBuffer = 40;
  std::mt19937 random(140);
  static uint8_t buffer[kMaxBuffer];
  for (int round = 0; round < 300; ++round) {
    std::string text = kStarts[random() % std::size(kStarts)];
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
    disk_scan.CollectFixes();
    ASSERT_EQ(ScanTextFile(file, disk_scan, true), 0);
    TextFileClose(file);

    HelpIndex in_memory;
    FileScan memory_scan(in_memory, in_memory.AddFile("f"));
    memory_scan.CollectFixes();
    ScanText(memory_scan, text);
    ASSERT_EQ(Formatted(from_disk), Formatted(in_memory))
        << "round " << round << ", buffer of " << capacity;
  }
}

TEST_F(ScanTextFileTest, GivesTheCodeOfAFailedRead) {
  HelpIndex index;
  TextFile file;
  OpenForReading(file, dir_.Path(""));  // a directory opens, and its first read fails
  ASSERT_EQ(TakeIoError(), 0);
  FileScan scan(index, index.AddFile("dir"));
  EXPECT_NE(ScanTextFile(file, scan), 0);
  EXPECT_FALSE(IoErrorPending());
  TextFileClose(file);
}

}  // namespace
}  // namespace tv2bk
