/*
 * Checks what the position and size queries of a text file report while it is read or written
 * through a buffer, and what the register-style seek call returns. The reading tests write known
 * bytes to a file, open it with a chosen buffer capacity and compare the reported position with
 * the bytes the caller has consumed, not with those loaded ahead. The other tests cover bytes
 * still waiting to be written, files that are closed, piped or too large, and the seek call's
 * registers and carry flag. Files opened with an explicit capacity share one static buffer, so
 * each must be closed before the next is opened.
 */
#include "textio/file_position.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"
#include "testing/test_strings.h"
#include "textio/os.h"
#include "textio/text_file.h"

namespace tv2bk {
namespace {

// A capacity passed along with this buffer must not exceed kFileBufferSize.
uint8_t buffer[kFileBufferSize];

using FilePositionTest = FileTest;

struct PositionCase {
  const char* what;
  std::string bytes;
  std::vector<int32_t> after_each_line;  // bytes consumed, line end included
};

// Lines "line 00000" CR LF and on, past what 16 bits can count.
PositionCase LargeFile() {
  PositionCase c{"over 65,535 bytes", "", {}};
  // Adding 100000 and dropping the first digit pads the number to five digits, so each line takes
  // 12 bytes. The loop stops after 5,834 lines, at 70,008 bytes.
  for (int i = 0; c.bytes.size() <= 70000; ++i) {
    c.bytes += "line " + std::to_string(100000 + i).substr(1) + "\r\n";
    c.after_each_line.push_back(static_cast<int32_t>(c.bytes.size()));
  }
  return c;
}

TEST_F(FilePositionTest, PositionCountsTheBytesConsumedAtEveryBufferSize) {
  const std::string long_line(300, 'a');
  // A lone CR ends a line too: "abc" and its CR give 4, "def" CR LF gives 9, and the empty line's
  // CR LF gives 11. The 300-byte line is cut at the 255 characters asked for; the remaining 45 and
  // the line end make 302.
  const std::vector<PositionCase> cases = {
      {"empty file", "", {}},
      {"CR LF, then a last line without one", "abc\r\ndef", {5, 8}},
      {"CR alone, CR LF, empty line", "abc\rdef\r\n\r\n", {4, 9, 11}},
      {"a 300-byte line in two pieces", long_line + "\r\n", {255, 302}},
      LargeFile(),
  };
  const std::string path = dir_.Path("in.txt");
  // The smallest capacities put the CR and the LF of a pair in different loads. Even the largest
  // needs several loads for the 70,008-byte file.
  for (const uint16_t buffer_capacity : {1, 2, 3, 5, 7, 128, 12288}) {
    for (const PositionCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(buffer_capacity));
      WriteWholeFile(path, c.bytes);
      TextFile file{};
      OpenForReading(file, path, buffer, buffer_capacity);
      const auto size = static_cast<int32_t>(c.bytes.size());
      EXPECT_EQ(TextFileSize(file), size);
      EXPECT_EQ(TextFilePos(file), 0);
      ShortString line;
      std::vector<int32_t> positions;
      // One line more than expected may be read before the loop gives up, so a reader that never
      // reaches the end fails the comparison below instead of looping for ever.
      while (!TextFileAtEnd(file) && positions.size() <= c.after_each_line.size()) {
        TextFileReadLine(file, line, 255);
        positions.push_back(TextFilePos(file));
      }
      EXPECT_EQ(positions, c.after_each_line);
      EXPECT_EQ(TextFilePos(file), size);
      EXPECT_EQ(TextFileSize(file), size);
      TextFileClose(file);
      EXPECT_EQ(TakeIoError(), 0);
    }
  }
}

TEST_F(FilePositionTest, SizeAskedBetweenReadsChangesNeitherLine) {
  WriteWholeFile(dir_.Path("in.txt"), "first\r\nsecond\r\nthird");
  TextFile file{};
  OpenForReading(file, dir_.Path("in.txt"), buffer, 10);  // the load ends inside "second"
  ShortString line;
  TextFileReadLine(file, line, 255);
  EXPECT_EQ(line.View(), "first");
  EXPECT_EQ(TextFilePos(file), 7);
  // 7 + 8 + 5 bytes. The next load must still start at byte 10: a file pointer left at the end by
  // this query would lose the rest of "second".
  EXPECT_EQ(TextFileSize(file), 20);
  EXPECT_EQ(TextFilePos(file), 7);
  TextFileReadLine(file, line, 255);
  EXPECT_EQ(line.View(), "second");
  TextFileReadLine(file, line, 255);
  EXPECT_EQ(line.View(), "third");
  TextFileClose(file);
}

TEST_F(FilePositionTest, WrittenFileCountsWaitingBytesInPositionOnly) {
  TextFile file{};
  OpenForWriting(file, dir_.Path("out.txt"), buffer, 16);
  TextFileWriteBytes(file, "0123456789", 10);
  EXPECT_EQ(TextFilePos(file), 10);
  // Ten bytes fit in the 16-byte buffer, so the file itself is still empty.
  EXPECT_EQ(TextFileSize(file), 0);
  TextFileWriteBytes(file, "0123456789", 10);  // 16 handed over, 4 waiting
  EXPECT_EQ(TextFilePos(file), 20);
  EXPECT_EQ(TextFileSize(file), 16);
  TextFileClose(file);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(FilePositionTest, ClosedFileOrPipeHasNeitherSizeNorPosition) {
  WriteWholeFile(dir_.Path("in.txt"), "abc\r\n");
  TextFile file{};
  TextFileBind(file, S(dir_.Path("in.txt")));
  EXPECT_EQ(TextFileSize(file), -1);
  EXPECT_EQ(TextFilePos(file), -1);
  TextFileOpenRead(file);
  TextFileClose(file);
  EXPECT_EQ(TextFileSize(file), -1);
  EXPECT_EQ(TextFilePos(file), -1);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc\r\n", 5), 5);
  // Declared outside the block so that the results are checked after stdin_from has gone out of
  // scope.
  int32_t size;
  int32_t position;
  ShortString line;
  {
    RedirectedFd stdin_from(0, ends[0]);
    TextFile piped{};
    OpenForReading(piped, "");  // the empty name reads standard input
    // Only one line is read: the pipe's write end is still open, so another read would wait
    // instead of finding the end.
    TextFileReadLine(piped, line, 255);
    size = TextFileSize(piped);
    position = TextFilePos(piped);
    TextFileClose(piped);
  }
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(line.View(), "abc");
  EXPECT_EQ(size, -1);
  EXPECT_EQ(position, -1);
  // Neither query records its failures as a pending I/O error.
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(FilePositionTest, FileOf2GibOrMoreHasNoSizeAndStillReads) {
  const std::string path = dir_.Path("sparse");
  WriteWholeFile(path, "abc\r\n");
  // 3 GiB is above INT32_MAX (2,147,483,647). The LL keeps the shift from overflowing an int, and
  // extending the file this way writes no data.
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
  TextFile file{};
  OpenForReading(file, path);
  EXPECT_EQ(TextFileSize(file), -1);
  ShortString line;
  TextFileReadLine(file, line, 255);
  EXPECT_EQ(line.View(), "abc");  // the refused size moved nothing
  EXPECT_EQ(TextFilePos(file), 5);
  TextFileClose(file);
}

TEST_F(FilePositionTest, DosCallMovesTheFilePointerAndRefusesAnyOtherService) {
  WriteWholeFile(dir_.Path("data"), std::string(100000, 'x'));
  const int fd = open(dir_.Path("data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto handle = static_cast<uint16_t>(fd);
  constexpr uint16_t kOtherFlags = 0x0240;  // bits the call must leave alone
  constexpr uint16_t kUntouched = 0x5A5A;
  struct Case {
    const char* what;
    uint16_t ax, bx, cx, dx;
    bool carry;
    uint16_t ax_after, dx_after;
  };
  // The order matters: the second case steps back from the end the first one reached, 100000 - 2 =
  // 99998. CX:DX is a signed 32-bit distance, so FFFF:FFFE is -2. The result comes back in DX:AX,
  // 100000 being 1 * 65536 + 34464; on failure AX holds the error code and DX keeps its input.
  const std::vector<Case> cases = {
      {"to the end: high word needed", 0x4202, handle, 0, 0, false, 100000 & 0xFFFF, 1},
      {"from the current place, -2", 0x4201, handle, 0xFFFF, 0xFFFE, false, 99998 & 0xFFFF, 1},
      {"from the start", 0x4200, handle, 0, 7, false, 7, 0},
      {"before the start", 0x4200, handle, 0xFFFF, 0xFFFF, true, EINVAL, 0xFFFF},
      {"a handle not open", 0x4201, 1000, 0, 0, true, EBADF, 0},
      {"method 3", 0x4203, handle, 0, 0, true, kErrInvalidFunction, 0},
      {"another service", 0x3F00, handle, 0, 0, true, kErrInvalidFunction, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The carry flag starts as the opposite of the expected outcome, so a call that leaves it
    // alone fails in either direction.
    RegisterRecord regs = {
        c.ax,       c.bx,
        c.cx,       c.dx,
        kUntouched, kUntouched,
        kUntouched, kUntouched,
        kUntouched, static_cast<uint16_t>(kOtherFlags | (c.carry ? 0 : kCarryFlag))};
    DosCall(regs);
    EXPECT_EQ((regs.Flags & kCarryFlag) != 0, c.carry);
    EXPECT_EQ(regs.Flags & ~kCarryFlag, kOtherFlags);
    EXPECT_EQ(regs.AX, c.ax_after);
    EXPECT_EQ(regs.DX, c.dx_after);
    EXPECT_EQ(regs.BX, c.bx);
    EXPECT_EQ(regs.CX, c.cx);
    for (const uint16_t r : {regs.BP, regs.SI, regs.DI, regs.DS, regs.ES}) {
      EXPECT_EQ(r, kUntouched);
    }
  }
  close(fd);
}

}  // namespace
}  // namespace tv2bk
