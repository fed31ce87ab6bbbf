/*
 * Drives the text file layer against real files, a FIFO, a pseudo-terminal and /dev/full, and
 * compares the lines read, the bytes written and the code left pending. The tests open a file
 * through helpers, work on it with the TextFile calls, then take the pending code. Taking it
 * clears it, which matters because the code is process-wide: one left behind would turn the next
 * reads and writes into no-ops. Several tests also look at BufferIndex and the routine slots, to
 * tell bytes still waiting in the buffer from bytes handed over. Cases that end the process or
 * limit it run in a child.
 */
#include "textio/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"
#include "testing/test_strings.h"
#include "textio/os.h"

namespace tv2bk {
namespace {

using Lines = std::vector<std::string>;

// Shared by the tests that choose their own buffer capacity. It is lent to one file at a time,
// because an open file keeps its waiting bytes here.
uint8_t buffer[kFileBufferSize];

// F_GETFD only reads the descriptor's flags, so asking changes nothing about the handle.
bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

using TextFileTest = FileTest;

// ---------------------------------------------------------------------------------------------
// Line reading

struct LineCase {
  const char* what;
  // A std::string rather than a C string, so that a case can hold a zero byte.
  std::string bytes;
  uint8_t capacity;
  Lines lines;
};

// Reads every case at six buffer sizes, since the lines must not depend on where a buffer load
// ends. At size 1 each CR is the last byte of its load, so its LF can only be found by loading
// again. The capacity 3 case shows the cut rule: "abcdef" gives "abc" and "def", the second stops
// before the CR, and the next read meets that CR at once and gives an empty line.
TEST_F(TextFileTest, ReadsLinesByTheLineEndRulesAtEveryBufferSize) {
  const std::string a255 = Rep(255, 'a');
  const std::vector<LineCase> cases = {
      // Line ends: CR ends a line, an LF right after it belongs to the line end.
      {"CR", "abc\rdef", 255, {"abc", "def"}},
      {"lone LF is a byte", "abc\ndef", 255, {"abc\ndef"}},
      {"CR LF", "abc\r\ndef\r\n", 255, {"abc", "def"}},
      {"CR LF LF", "abc\r\n\ndef", 255, {"abc", "\ndef"}},
      {"CR, CR LF, CR", "\r\r\n\r", 255, {"", "", ""}},
      {"LF before CR", "\n\r\n", 255, {"\n"}},
      // The end of the file is where no byte comes; 1Ah is a byte like any other.
      {"empty file", "", 255, {}},
      {"last line without line end", "abc\r\nlast", 255, {"abc", "last"}},
      {"1Ah after the last CR LF", "abc\r\n\x1a", 255, {"abc", "\x1a"}},
      {"NUL, tab, high bytes",
       std::string("a\0b\t\xff\x80\r\n", 8),
       255,
       {std::string("a\0b\t\xff\x80", 6)}},
      // A CR that ends a buffer load of 3 or of 7, its LF first in the next load.
      {"CR LF split after 3", "ab\r\ncd", 255, {"ab", "cd"}},
      {"CR LF split after 7", "abcdef\r\nxy", 255, {"abcdef", "xy"}},
      // Capacity: a cut line consumes nothing further, not even a CR right after it.
      {"254 bytes", Rep(254, 'a') + "\r\n", 255, {Rep(254, 'a')}},
      {"255 bytes", a255 + "\r\n", 255, {a255, ""}},
      {"256 bytes", a255 + "a\r\n", 255, {a255, "a"}},
      {"510 bytes", a255 + a255 + "\r\n", 255, {a255, a255, ""}},
      {"255 bytes, no line end", a255, 255, {a255}},
      {"capacity 3", "abcdef\r\nxy", 3, {"abc", "def", "", "xy"}},
      {"capacity 1", "ab\r\n", 1, {"a", "b", ""}},
  };
  const std::string path = dir_.Path("in.txt");
  for (const uint16_t buffer_capacity : {1, 2, 3, 7, 128, 12288}) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(buffer_capacity));
      WriteWholeFile(path, c.bytes);
      TextFile file{};
      OpenForReading(file, path, buffer, buffer_capacity);
      EXPECT_EQ(ReadAllLines(file, c.capacity), c.lines);
      // Running into the end of the file is not an error, even when the last line has no CR.
      EXPECT_EQ(TakeIoError(), 0);
      TextFileClose(file);
    }
  }
}

// The LF of a CR LF may arrive later than its CR. A reader that looked only at the bytes already
// loaded would take the CR as the whole line end and give "\ndef" as the second line.
TEST_F(TextFileTest, WaitsOnAFifoForTheByteAfterACr) {
  const std::string path = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The writer needs its own thread: opening a FIFO for one direction waits until the other end is
  // opened too.
  std::thread writer([&path] {
    const int fd = open(path.c_str(), O_WRONLY);
    (void)!write(fd, "abc\r", 4);
    // The pause lets the reader take "abc\r" by itself before the LF exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)!write(fd, "\ndef", 4);
    // With the last write end closed the reader sees the end of the file, which finishes "def".
    close(fd);
  });
  TextFile file{};
  OpenForReading(file, path);
  const Lines lines = ReadAllLines(file, 255);
  writer.join();
  EXPECT_EQ(lines, (Lines{"abc", "def"}));
  EXPECT_EQ(TakeIoError(), 0);
  TextFileClose(file);
}

// ---------------------------------------------------------------------------------------------
// The pending I/O error

TEST_F(TextFileTest, EachMisuseStoresItsCode) {
  WriteWholeFile(dir_.Path("in.txt"), "first\r\n");
  TextFile reading{};
  TextFile writing{};
  TextFile closed{};
  // Zeroed and not bound, so its OpenMode of 0 is none of the three modes; that is what the two
  // IoErrNotBound cases rest on.
  TextFile never_bound{};
  OpenForReading(reading, dir_.Path("in.txt"));
  OpenForWriting(writing, dir_.Path("out.txt"));
  TextFileBind(closed, S(dir_.Path("in.txt")));
  // A code left over from the setup would make the calls below do nothing, so the test stops here
  // if there is one.
  ASSERT_EQ(TakeIoError(), 0);

  // Not empty at the start, so that the length of 0 checked below proves a refused read clears the
  // line.
  ShortString line = S("stale");
  const ShortString text = S("x");
  struct Misuse {
    const char* what;
    std::function<void()> call;
    uint16_t code;
  };
  const std::vector<Misuse> misuses = {
      {"at end on a write file", [&] { EXPECT_TRUE(TextFileAtEnd(writing)); }, IoErrNotForReading},
      {"read line on a write file", [&] { TextFileReadLine(writing, line, 255); },
       IoErrNotForReading},
      {"write bytes on a read file", [&] { TextFileWriteBytes(reading, "x", 1); },
       IoErrNotForWriting},
      {"write string on a read file", [&] { TextFileWriteString(reading, text, 0); },
       IoErrNotForWriting},
      {"write spaces on a read file", [&] { TextFileWriteSpaces(reading, 1); }, IoErrNotForWriting},
      {"line end on a read file", [&] { TextFileWriteLineEnd(reading); }, IoErrNotForWriting},
      {"close a closed file", [&] { TextFileClose(closed); }, IoErrNotOpen},
      {"open never bound", [&] { TextFileOpenRead(never_bound); }, IoErrNotBound},
      {"create never bound", [&] { TextFileCreate(never_bound); }, IoErrNotBound},
  };
  for (const Misuse& m : misuses) {
    SCOPED_TRACE(m.what);
    m.call();
    // Taking the code here also clears it, so the next misuse is judged by itself.
    EXPECT_EQ(TakeIoError(), m.code);
  }
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(never_bound.OpenMode, 0);
  EXPECT_EQ(closed.OpenMode, ModeClosed);
  // None of it touched the files themselves.
  EXPECT_EQ(ReadAllLines(reading, 255), Lines{"first"});
  EXPECT_EQ(writing.BufferIndex, 0);
  TextFileClose(reading);
  TextFileClose(writing);
  EXPECT_EQ(TakeIoError(), 0);
}

// A failed open stores the system's errno value unchanged. The second take gives 0 because the
// first one cleared the code.
TEST_F(TextFileTest, RefusedOpenGivesTheSystemCodeOnceAndStaysClosed) {
  TextFile file{};
  OpenForReading(file, dir_.Path("missing.txt"));
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(file.OpenMode, ModeClosed);

  OpenForWriting(file, dir_.Path("no-such-dir/out.txt"));
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(file.OpenMode, ModeClosed);
}

TEST_F(TextFileTest, PendingCodeStopsReadsAndWritesOnEveryFileButNotOpenOrClose) {
  WriteWholeFile(dir_.Path("in.txt"), "first\r\nsecond\r\n");
  TextFile in{};
  TextFile out{};
  TextFile other{};
  TextFile closed{};
  OpenForReading(in, dir_.Path("in.txt"));
  OpenForWriting(out, dir_.Path("out.txt"));
  TextFileBind(closed, S("unused"));
  // Four bytes wait in the buffer before the failure; the count must still be 4 after the refused
  // writes, and the close must write out just these.
  TextFileWriteBytes(out, "kept", 4);

  TextFileWriteBytes(in, "x", 1);  // 105, set by one file, holds for all
  ShortString line = S("stale");
  // Answering true while a code is pending lets a loop that reads until the end stop instead of
  // spinning.
  EXPECT_TRUE(TextFileAtEnd(in));
  TextFileReadLine(in, line, 255);
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(in.BufferFill, 0);  // nothing was even read
  TextFileWriteBytes(out, "lost", 4);
  TextFileWriteSpaces(out, 3);
  TextFileWriteString(out, S("lost"), 8);
  TextFileWriteLineEnd(out);
  EXPECT_EQ(out.BufferIndex, 4);

  // Opens still run and leave the code as it was; a later failure replaces it.
  OpenForReading(other, dir_.Path("in.txt"));
  EXPECT_EQ(other.OpenMode, ModeReading);
  EXPECT_TRUE(IoErrorPending());
  // Closing a file that is not open stores 103 over the pending 105, which is why the take below
  // expects IoErrNotOpen.
  TextFileClose(closed);
  // A close still runs and writes out what was buffered before the failure.
  TextFileClose(out);
  EXPECT_EQ(out.OpenMode, ModeClosed);
  EXPECT_EQ(ReadWholeFile(dir_.Path("out.txt")), "kept");
  EXPECT_EQ(TakeIoError(), IoErrNotOpen);

  // The refused reads consumed nothing, so once the code is taken the file still gives both lines
  // from its start.
  EXPECT_EQ(ReadAllLines(in, 255), (Lines{"first", "second"}));
  TextFileClose(in);
  TextFileClose(other);
  EXPECT_EQ(TakeIoError(), 0);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(TextFileTest, HandsABufferOverTheMomentItIsFull) {
  const std::string path = dir_.Path("out.txt");
  TextFile file{};
  OpenForWriting(file, path, buffer, 8);
  ASSERT_EQ(file.TransferRoutine, DrainToFile);
  ASSERT_EQ(file.FlushRoutine, nullptr);

  // Seven bytes leave one free in a buffer of 8, so nothing reaches the disk yet; the eighth byte
  // triggers the transfer by itself, without waiting for a ninth.
  TextFileWriteBytes(file, "1234567", 7);
  EXPECT_EQ(FileSizeOf(path), 0);
  TextFileWriteBytes(file, "8", 1);
  EXPECT_EQ(FileSizeOf(path), 8);
  EXPECT_EQ(file.BufferIndex, 0);
  TextFileWriteBytes(file, "abcdefghijklm", 13);  // one block of 8 goes, 5 wait
  EXPECT_EQ(FileSizeOf(path), 16);
  EXPECT_EQ(file.BufferIndex, 5);
  // The 5 waiting bytes and CR LF make 7, still short of 8, so the size stays 16 until the close
  // writes the rest.
  TextFileWriteLineEnd(file);  // no flush for a disk file
  TextFileEndWrite(file);
  EXPECT_EQ(FileSizeOf(path), 16);
  TextFileClose(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadWholeFile(path), "12345678abcdefghijklm\r\n");
}

// The width is a minimum: "ab" in 5 gets 5 - 2 = 3 spaces in front, while a width at or below the
// length, negative ones included, adds none and cuts nothing.
TEST_F(TextFileTest, WriteStringRightAlignsInItsWidth) {
  struct Case {
    std::string text;
    int16_t width;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"ab", 5, "   ab"},
      {"ab", 2, "ab"},
      {"ab", 1, "ab"},
      {"ab", -3, "ab"},
      {"", 3, "   "},
      {"", 0, ""},
      {"ab", 20, Rep(18, ' ') + "ab"},  // the spaces cross buffer loads
  };
  const std::string path = dir_.Path("out.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    TextFile file{};
    // With a capacity of 7, the 18 spaces of the last case fill two loads and leave 4 in the
    // third, where "ab" joins them.
    OpenForWriting(file, path, buffer, 7);
    TextFileWriteString(file, S(c.text), c.width);
    TextFileClose(file);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(ReadWholeFile(path), c.written);
  }
}

// /dev/full opens normally and fails each write with ENOSPC, so the error appears only at a
// transfer. The failed load is dropped, not kept for another try, which leaves the buffer free for
// later bytes.
TEST_F(TextFileTest, FullDeviceLeavesItsCodeDropsTheBufferAndCloseTriesAgain) {
  TextFile file{};
  OpenForWriting(file, "/dev/full", buffer, 16);
  ASSERT_EQ(TakeIoError(), 0);
  TextFileWriteBytes(file, Rep(16, 'x').data(), 16);
  EXPECT_EQ(TakeIoError(), ENOSPC);
  EXPECT_EQ(file.BufferIndex, 0);

  // The bytes after a failed transfer still land in the buffer, and the close tries them.
  TextFileWriteBytes(file, Rep(21, 'y').data(), 21);
  // Of the 21 bytes, 16 fill the buffer and fail, and the other 5 stay waiting although the code
  // is already pending.
  EXPECT_EQ(TakeIoError(), ENOSPC);
  EXPECT_EQ(file.BufferIndex, 5);
  TextFileClose(file);
  EXPECT_EQ(TakeIoError(), ENOSPC);
  // The failed last write does not keep the file open.
  EXPECT_EQ(file.OpenMode, ModeClosed);
}

// Less than the 128 bytes written in one go, so the system takes 100 of them and reports a short
// count, not an error.
constexpr rlim_t kFileSizeLimit = 100;

// Runs in a child process: a disk file that may not grow past the limit takes a short write.
[[noreturn]] void WriteABufferPastTheFileSizeLimit(const std::string& path) {
  // The hard limit is lowered too, and an ordinary process cannot raise that again; hence the
  // child process.
  const rlimit limit = {kFileSizeLimit, kFileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  // By default SIGXFSZ ends the process when a write starts at the limit; ignored, it leaves the
  // write to fail with an error code.
  signal(SIGXFSZ, SIG_IGN);
  TextFile file{};
  OpenForWriting(file, path, buffer, 128);
  TextFileWriteBytes(file, Rep(128, 'x').data(), 128);
  // The exit status carries the result to the parent: the I/O code, or 1 if the buffer was not
  // emptied.
  _exit(file.BufferIndex == 0 ? TakeIoError() : 1);
}

TEST_F(TextFileTest, ShortWriteToADiskFileIsCode101) {
  const std::string path = dir_.Path("out.txt");
  EXPECT_EXIT(WriteABufferPastTheFileSizeLimit(path), ::testing::ExitedWithCode(IoErrShortWrite),
              "");
  EXPECT_EQ(FileSizeOf(path), static_cast<long>(kFileSizeLimit));
}

// A pseudo-terminal is a character device, so the file gets a flush routine, and the master end
// shows when bytes really arrive.
TEST_F(TextFileTest, DeviceGetsEachWriteStatementWhenItEnds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  TextFile file{};
  OpenForWriting(file, ptsname(master));
  ASSERT_EQ(TakeIoError(), 0);
  ASSERT_EQ(file.FlushRoutine, DrainToDevice);
  termios mode;
  tcgetattr(file.FileHandle, &mode);
  // Raw mode turns off the terminal's output processing, which could otherwise turn LF into CR LF,
  // so that "ab\r\n" arrived as "ab\r\r\n".
  cfmakeraw(&mode);
  tcsetattr(file.FileHandle, TCSANOW, &mode);

  // Returns what has arrived within the timeout, or an empty string. A timeout of 0 checks that
  // nothing was sent; 1000 allows for a slow delivery.
  auto arrived = [master](int timeout_ms) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) != 1) return std::string();
    char got[64];
    const ssize_t n = read(master, got, sizeof got);
    return std::string(got, n > 0 ? n : 0);
  };
  TextFileWriteString(file, S("42%\r"), 0);
  EXPECT_EQ(arrived(0), "");
  TextFileEndWrite(file);
  EXPECT_EQ(arrived(1000), "42%\r");

  TextFile closed{};
  TextFileBind(closed, S("unused"));
  TextFileWriteString(file, S("ab"), 0);
  // Closing a file that is not open is a way to get a code pending without touching the terminal
  // file.
  TextFileClose(closed);
  TextFileEndWrite(file);  // no flush while a code is pending
  EXPECT_EQ(arrived(0), "");
  EXPECT_EQ(TakeIoError(), IoErrNotOpen);
  // The "ab" held back earlier was not lost: once the code is taken, the line end sends it
  // together with CR LF.
  TextFileWriteLineEnd(file);
  EXPECT_EQ(arrived(1000), "ab\r\n");
  TextFileClose(file);
  close(master);
}

// ---------------------------------------------------------------------------------------------
// Binding and handles

TEST_F(TextFileTest, BoundNameIsKeptWholeUpToItsFirstZeroByte) {
  const std::string prefix = dir_.Path("");
  // Pads the name to exactly 255 bytes, the longest a ShortString holds.
  const std::string path = prefix + Rep(kShortStringCapacity - prefix.size(), 'n');
  ASSERT_EQ(path.size(), 255u);
  TextFile file{};
  OpenForWriting(file, path);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(std::string(file.FileName), path);
  EXPECT_TRUE(std::filesystem::exists(path));  // the very file named, not a cut name
  TextFileClose(file);

  TextFileBind(file, S(std::string("abcd\0efg", 8)));
  EXPECT_STREQ(file.FileName, "abcd");
  EXPECT_EQ(file.OpenMode, ModeClosed);
  // Binding again drops the earlier buffer and goes back to the record's own 128 bytes.
  EXPECT_EQ(file.BufferData, file.OwnBuffer);
  EXPECT_EQ(file.BufferCapacity, kOwnBufferSize);
}

// Handles 0 to 4 report success and stay as they were, open or not; a higher one really is closed,
// which the EBADF for an unopened handle confirms.
TEST_F(TextFileTest, ReleasesEveryHandleButTheStandardOnes) {
  constexpr int kUnusedHandle = 1000;
  for (const int handle : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(handle);
    const bool was_open = IsOpenDescriptor(handle);
    TextFile file{};
    file.FileHandle = static_cast<uint16_t>(handle);
    EXPECT_EQ(ReleaseHandle(file), 0);  // closing a handle that is not open would fail
    EXPECT_EQ(IsOpenDescriptor(handle), was_open);
  }
  TextFile unused{};
  unused.FileHandle = kUnusedHandle;
  EXPECT_EQ(ReleaseHandle(unused), EBADF);

  TextFile named{};
  OpenForWriting(named, dir_.Path("out.txt"));
  const int handle = named.FileHandle;
  // The check after the close means something only above 4, since lower handles are left open.
  ASSERT_GT(handle, 4);
  TextFileClose(named);
  EXPECT_FALSE(IsOpenDescriptor(handle));

  TextFile unnamed{};
  // An empty name stands for a standard handle; opened for writing, that is handle 1.
  OpenForWriting(unnamed, "");
  EXPECT_EQ(unnamed.FileHandle, kStdOutputHandle);
  TextFileClose(unnamed);
  EXPECT_TRUE(IsOpenDescriptor(kStdOutputHandle));
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(TextFileTest, FlushHandsTheBufferOverAndDiscardForgetsIt) {
  const std::string path = dir_.Path("out");
  TextFile out;
  OpenForWriting(out, path);
  TextFileWriteString(out, S("kept"), 0);
  TextFileFlush(out);
  EXPECT_EQ(ReadWholeFile(path), "kept");  // handed over, and the file still open
  TextFileWriteString(out, S("dropped"), 0);
  // Drops only what came after the flush: "kept" is already in the file, and the "!" written next
  // follows it directly.
  TextFileDiscard(out);
  TextFileWriteString(out, S("!"), 0);
  TextFileClose(out);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadWholeFile(path), "kept!");

  TextFile in;
  OpenForReading(in, path);
  TextFileFlush(in);  // nothing for a file open for reading
  TextFileDiscard(in);
  EXPECT_EQ(ReadAllLines(in, 255), Lines{"kept!"});
  TextFileClose(in);
  EXPECT_EQ(TakeIoError(), 0);

  // A failed hand-over is left pending.
  TextFile full;
  OpenForWriting(full, "/dev/full");
  TextFileWriteBytes(full, "x", 1);
  TextFileFlush(full);
  EXPECT_EQ(TakeIoError(), ENOSPC);
  TextFileClose(full);
  // Clears whatever the close left pending, so that it cannot reach the next test.
  TakeIoError();
}

// ---------------------------------------------------------------------------------------------
// The standard files

TEST_F(TextFileTest, StandardFilesUseHandlesZeroToTwoAndCloseWritesThemOut) {
  WriteWholeFile(dir_.Path("stdin"), "typed\r\n");
  const int in = open(dir_.Path("stdin").c_str(), O_RDONLY);
  const int out = open(dir_.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open("/dev/null", O_WRONLY);
  Lines read;
  // Values are copied here and checked after the redirections end, because a failure message
  // printed inside the block would go to the redirected standard output.
  struct Seen {
    uint16_t handle, mode;
    TextFileRoutine transfer, flush;
  } seen[3];
  bool still_open[3];
  {
    RedirectedFd stdin_to(0, in);
    RedirectedFd stdout_to(1, out);
    RedirectedFd stderr_to(2, err);
    // Has to follow the redirections: the routines are chosen at the open, by whether the handle
    // is a device.
    OpenStandardFiles();
    TextFile* files[3] = {&StandardInput(), &StandardOutput(), &StandardError()};
    for (int i = 0; i < 3; ++i) {
      seen[i] = {files[i]->FileHandle, files[i]->OpenMode, files[i]->TransferRoutine,
                 files[i]->FlushRoutine};
    }
    read = ReadAllLines(StandardInput(), 255);
    TextFileWriteString(StandardOutput(), S("out"), 0);
    TextFileEndWrite(StandardOutput());
    // Must run while handle 1 still leads to the test's file, since "out" is only in the buffer
    // until now.
    CloseStandardFiles();
    for (int fd = 0; fd < 3; ++fd) still_open[fd] = IsOpenDescriptor(fd);
  }
  close(in);
  close(out);
  close(err);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(read, Lines{"typed"});
  EXPECT_EQ(seen[0].handle, kStdInputHandle);
  EXPECT_EQ(seen[0].mode, ModeReading);
  EXPECT_EQ(seen[0].transfer, FillBuffer);
  EXPECT_EQ(seen[1].handle, kStdOutputHandle);
  EXPECT_EQ(seen[1].mode, ModeWriting);
  EXPECT_EQ(seen[1].transfer, DrainToFile);  // a disk file: no flush at statement end
  EXPECT_EQ(seen[1].flush, nullptr);
  EXPECT_EQ(seen[2].handle, kStdErrorHandle);
  EXPECT_EQ(seen[2].mode, ModeWriting);
  EXPECT_EQ(seen[2].transfer, DrainToDevice);  // /dev/null is a character device
  EXPECT_EQ(seen[2].flush, DrainToDevice);
  EXPECT_EQ(ReadWholeFile(dir_.Path("stdout")), "out");
  EXPECT_TRUE(still_open[0] && still_open[1] && still_open[2]);
}

using TextFileDeathTest = TextFileTest;

// Differs from the 1 that the child gives on its failure paths, so the two cannot be confused.
constexpr int kInterruptExitCode = 37;

// Runs in a child process: standard output goes to `out_path`, and a read of standard input
// waits on a pipe whose write end stays open until an interrupt arrives. With `end_line` the
// interrupt is to end standard output's line.
[[noreturn]] void InterruptWhileReadingStandardInput(const std::string& out_path, bool end_line) {
  // The child holds the write end itself and writes nothing, so the read neither gets a byte nor
  // sees the end of the file.
  int blocked[2];
  if (pipe(blocked) != 0) _exit(1);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(blocked[0], 0);
  dup2(out, 1);
  OpenStandardFiles();
  // Neither text is followed by TextFileEndWrite, so both are still waiting when the signal comes.
  TextFileWriteString(StandardOutput(), S("progress 13%\r"), 0);
  TextFileWriteString(StandardError(), S("console text"), 0);
  ExitOnInterrupt(kInterruptExitCode);
  if (end_line) EndLineOnInterrupt(&StandardOutput());
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Aimed at the reading thread, so that the signal breaks into the blocked read and is not
    // handled on this helper thread. The pause before it gives the read time to start.
    pthread_kill(reader, SIGINT);
  });
  interrupter.detach();
  TextFileAtEnd(StandardInput());
  // Reached only if the read returned and the process went on, which the parent sees as a wrong
  // exit code.
  _exit(1);
}

TEST_F(TextFileDeathTest, InterruptWritesOutStandardOutputAndErrorThenExits) {
  for (const bool end_line : {false, true}) {
    SCOPED_TRACE(end_line);
    const std::string out_path = dir_.Path("stdout");
    EXPECT_EXIT(InterruptWhileReadingStandardInput(out_path, end_line),
                ::testing::ExitedWithCode(kInterruptExitCode), "^console text$");
    // The progress text ends in its own CR, so adding OutputLineEnd gives "\r\r\n". Standard error
    // gets no line end in either case, as the exact pattern above requires.
    EXPECT_EQ(ReadWholeFile(out_path), end_line ? "progress 13%\r\r\n" : "progress 13%\r");
  }
}

}  // namespace
}  // namespace tv2bk
