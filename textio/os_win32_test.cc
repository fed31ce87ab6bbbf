/*
 * Exercises the Windows side of the OS layer against real files, pipes, devices and console
 * events, and checks the exact status codes it gives. Tests that need files share a fixture with a
 * scratch folder, and use plain streams or raw Win32 calls to set up and inspect what the layer
 * under test should see or leave behind. Standard handles are process-wide state, so they are
 * swapped by a scope guard and put back. The interrupt handler is process-wide too: the tests that
 * install one in this process clear it again before they end. The last test drives the whole path
 * from a buffered text file through the control handler to the process exit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "textio/os-win32.h"
#include "textio/os.h"
#include "textio/text_file.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

namespace fs = std::filesystem;

constexpr int kInterruptedCode = 255;

// Gives each test a folder of its own under the temporary directory, made before the body and
// removed after it.
class OsWin32Test : public ::testing::Test {
 protected:
  OsWin32Test() {
    // Named after the test alone: a death test's child process must find the same folder.
    const std::string name =
        std::string("tv2bk-os-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / name;
    // Accepts a folder that already exists, so a death test's child can construct the fixture
    // again beside its parent.
    fs::create_directories(root_);
  }
  ~OsWin32Test() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal, say of a file still open, from throwing out
    // of a destructor.
    fs::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  void WriteWhole(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are on file and no
    // handle is left to cause a sharing conflict. Binary mode keeps an LF from becoming CR LF.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
  // leaves line ends as stored.
  std::string ReadWhole(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root_;
};

// Points a standard handle at another handle until the end of the scope.
class StdHandleRedirect {
 public:
  // The current handle is read in the initializer list, before the body replaces it. The target is
  // only borrowed: whoever made it closes it.
  StdHandleRedirect(DWORD which, HANDLE target) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, target);
  }
  // Guards in one scope are undone in reverse order, so nested redirections of the same handle
  // would also unwind correctly.
  ~StdHandleRedirect() { SetStdHandle(which_, saved_); }
  // A copy would restore the handle a second time, perhaps after another redirection had begun.
  StdHandleRedirect(const StdHandleRedirect&) = delete;
  StdHandleRedirect& operator=(const StdHandleRedirect&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

TEST_F(OsWin32Test, FilesRoundTripThroughSmallHandleNumbers) {
  // Longer than the six bytes written next, so a create that did not truncate would leave a
  // visible tail.
  WriteWhole("out", "old contents that are longer");
  OsHandle out = 0;
  ASSERT_EQ(OsCreate(Path("out").c_str(), &out), 0);
  EXPECT_GT(out, kLastReservedHandle);
  uint16_t taken = 0;
  ASSERT_EQ(OsWrite(out, "line\r\n", 6, &taken), 0);
  EXPECT_EQ(taken, 6);
  EXPECT_EQ(OsClose(out), 0);
  EXPECT_EQ(ReadWhole("out"), "line\r\n");  // truncated, and no byte added or changed

  OsHandle in = 0;
  ASSERT_EQ(OsOpenRead(Path("out").c_str(), &in), 0);
  char bytes[16];
  uint16_t delivered = 0;
  ASSERT_EQ(OsRead(in, bytes, sizeof bytes, &delivered), 0);
  EXPECT_EQ(std::string(bytes, delivered), "line\r\n");
  // The first read asked for 16 bytes and got the 6 there were. The end shows only now, as success
  // with a count of 0, which is how ByteAvailable learns that a text file has ended.
  ASSERT_EQ(OsRead(in, bytes, sizeof bytes, &delivered), 0);
  EXPECT_EQ(delivered, 0);  // the end of the file
  EXPECT_EQ(OsClose(in), 0);
}

TEST_F(OsWin32Test, HandleTableGivesFreeNumbersAndRefusesWhenFull) {
  WriteWhole("in", "x");
  std::vector<OsHandle> open;
  OsHandle handle = 0;
  OsStatus status = 0;
  // The bound of 100 ends the loop if the table never fills. Status is then still 0 and the check
  // below fails instead of the test running on.
  while ((status = OsOpenRead(Path("in").c_str(), &handle)) == 0 && open.size() < 100) {
    EXPECT_GT(handle, kLastReservedHandle);
    for (const OsHandle other : open) EXPECT_NE(handle, other);
    open.push_back(handle);
  }
  EXPECT_EQ(status, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_GE(open.size(), 10u);
  // A closed number is free again, and the next open takes it.
  const OsHandle freed = open[3];
  EXPECT_EQ(OsClose(freed), 0);
  ASSERT_EQ(OsOpenRead(Path("in").c_str(), &handle), 0);
  EXPECT_EQ(handle, freed);
  // The reopened file has the same number as the one closed above, so the list again names exactly
  // the open handles.
  for (const OsHandle h : open) EXPECT_EQ(OsClose(h), 0);

  // Numbers that name nothing: closed, reserved, beyond the table.
  char byte;
  uint16_t count = 0;
  for (const OsHandle h : {open[0], OsHandle{3}, OsHandle{4}, OsHandle{1000}}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(OsRead(h, &byte, 1, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OsWrite(h, "x", 1, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OsClose(h), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(OsIsCharDevice(h));
  }
  // The standard handles are the process's: never closed here.
  EXPECT_EQ(OsClose(kStdOutputHandle), ERROR_INVALID_HANDLE);
}

TEST_F(OsWin32Test, RefusedCallsGiveTheSystemsCode) {
  fs::create_directory(Path("dir"));
  WriteWhole("in", "x");
  OsHandle handle = 0;
  EXPECT_EQ(OsOpenRead(Path("missing").c_str(), &handle), ERROR_FILE_NOT_FOUND);
  // A missing folder gives a different code from a missing file in an existing folder, as in the
  // line above.
  EXPECT_EQ(OsCreate(Path("no-dir/out").c_str(), &handle), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OsOpenRead(Path("dir").c_str(), &handle), ERROR_ACCESS_DENIED);  // not a file
  EXPECT_EQ(OsCreate(Path("dir").c_str(), &handle), ERROR_ACCESS_DENIED);

  // Open for reading, the file refuses writes, by this handle and by another open.
  ASSERT_EQ(OsOpenRead(Path("in").c_str(), &handle), 0);
  // Starts at a value no one-byte write can give, so the 0 below proves that a refused write still
  // stores its count.
  uint16_t taken = 99;
  EXPECT_EQ(OsWrite(handle, "y", 1, &taken), ERROR_ACCESS_DENIED);
  EXPECT_EQ(taken, 0);
  OsHandle writer = 0;
  // The refusal must come before any truncation, which the final read of the file confirms.
  EXPECT_EQ(OsCreate(Path("in").c_str(), &writer), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OsClose(handle), 0);
  EXPECT_EQ(ReadWhole("in"), "x");
}

TEST(OsWin32StatusTest, DeviceErrorsBecomeTheirCriticalErrorCodes) {
  struct Row {
    DWORD error;
    OsStatus status;
  };
  // The device rows add 131 to the Windows code: 19 becomes 150, 21 becomes 152, 23 becomes 154
  // and 31 becomes 162. The last row matters because 65536 cut to 16 bits would be 0 and pass for
  // success.
  const Row rows[] = {
      // 150 plus the device error number.
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_GEN_FAILURE, 162},
      // Every other code is itself, a broken pipe included.
      {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
      {ERROR_DISK_FULL, ERROR_DISK_FULL},
      {ERROR_BROKEN_PIPE, ERROR_BROKEN_PIPE},
      {ERROR_NO_DATA, ERROR_NO_DATA},
      {UINT16_MAX, UINT16_MAX},
      // A code that would read as success or does not fit is a general failure.
      {0, 162},
      {UINT16_MAX + 1, 162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(StatusOfError(row.error), row.status);
  }
}

TEST_F(OsWin32Test, StandardHandlesAreWhatTheProcessHasNow) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // One thread can serve both ends because the three bytes written fit in the pipe's buffer, so
  // the write does not wait for a reader.
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  char bytes[8];
  uint16_t count = 0;
  {
    StdHandleRedirect out(STD_OUTPUT_HANDLE, write_end);
    StdHandleRedirect in(STD_INPUT_HANDLE, read_end);
    EXPECT_FALSE(OsIsCharDevice(kStdOutputHandle));
    ASSERT_EQ(OsWrite(kStdOutputHandle, "a\nb", 3, &count), 0);  // an LF stays an LF
    EXPECT_EQ(count, 3);
    // Closes the only write end. Bytes already in the pipe stay readable, so the next read still
    // delivers all three and only the one after it meets the end.
    CloseHandle(write_end);
    ASSERT_EQ(OsRead(kStdInputHandle, bytes, sizeof bytes, &count), 0);
    EXPECT_EQ(std::string(bytes, count), "a\nb");
    // The writer is gone: that is the end of the input, not a failure.
    count = 99;
    // StatusOfError passes ERROR_BROKEN_PIPE through unchanged, so it is the read that has to turn
    // a vanished writer into success with a count of 0.
    EXPECT_EQ(OsRead(kStdInputHandle, bytes, sizeof bytes, &count), 0);
    EXPECT_EQ(count, 0);
    // An impossible position, so that a refused seek which stored anything would show.
    int32_t position = -7;
    EXPECT_EQ(OsSeek(kStdInputHandle, 0, kSeekFromCurrent, &position), ERROR_SEEK_ON_DEVICE);
    EXPECT_EQ(position, -7);
  }
  CloseHandle(read_end);
  {
    // INVALID_HANDLE_VALUE is also what GetStdHandle returns on failure, so a process without a
    // usable standard error gets this code.
    StdHandleRedirect err(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsWrite(kStdErrorHandle, "x", 1, &count), ERROR_INVALID_HANDLE);
  }
}

TEST_F(OsWin32Test, TellsCharacterDevicesFromFiles) {
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead("NUL", &handle), 0);
  // InstallWriteRoutines relies on this answer: for a device, each finished write statement is
  // handed over at once, while for a file it waits in the buffer.
  EXPECT_TRUE(OsIsCharDevice(handle));
  int32_t position = -7;
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromEnd, &position), ERROR_SEEK_ON_DEVICE);
  EXPECT_EQ(OsClose(handle), 0);
  EXPECT_FALSE(OsIsCharDevice(handle));

  WriteWhole("file", "x");
  ASSERT_EQ(OsOpenRead(Path("file").c_str(), &handle), 0);
  EXPECT_FALSE(OsIsCharDevice(handle));
  EXPECT_EQ(OsClose(handle), 0);
}

TEST_F(OsWin32Test, TellsTheNullDeviceByItsDeviceType) {
  OsHandle handle = 0;
  // Three spellings of one device. OsIsNullDevice is given only the handle number, so the answer
  // cannot come from comparing names.
  for (const char* name : {"NUL", "nul", "\\\\.\\NUL"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(OsOpenRead(name, &handle), 0);
    EXPECT_TRUE(OsIsNullDevice(handle));
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_FALSE(OsIsNullDevice(handle));  // a closed handle
  }
  WriteWhole("file", "x");
  ASSERT_EQ(OsOpenRead(Path("file").c_str(), &handle), 0);
  EXPECT_FALSE(OsIsNullDevice(handle));
  EXPECT_EQ(OsClose(handle), 0);
}

TEST_F(OsWin32Test, IdentifiesFilesByVolumeAndFileIndex) {
  WriteWhole("in.tav", "x");
  // Same contents and size as in.tav, so only the identity can tell the two apart.
  WriteWhole("other", "x");
  // A hard link is a second name for the same file, so it must compare as the same although the
  // names differ.
  ASSERT_TRUE(CreateHardLinkA(Path("hard").c_str(), Path("in.tav").c_str(), nullptr));
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(Path("in.tav").c_str(), &handle), 0);
  OsFileIdentity in;
  ASSERT_EQ(OsIdentifyHandle(handle, &in), 0);
  EXPECT_EQ(in.kind, OsFileKind::kRegular);
  struct Row {
    std::string name;
    bool same;
  };
  // The folder "sub" is never created: Windows removes "sub\.." from the path as text before it
  // looks at the disk, so that row still reaches the file.
  const std::vector<Row> rows = {
      {Path("in.tav"), true},
      {Path("IN.TAV"), true},  // names are not case-sensitive
      {(root_ / "." / "in.tav").string(), true},
      {(root_ / "sub" / ".." / "in.tav").string(), true},
      {Path("hard"), true},
      {Path("other"), false},
      {Path("missing"), false},
      {"NUL", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OsSameFile(OsIdentifyName(row.name.c_str()), in), row.same);
  }
  // The null device is not a file, so it does not count as the same file even as itself.
  EXPECT_FALSE(OsSameFile(OsIdentifyName("NUL"), OsIdentifyName("NUL")));
  EXPECT_TRUE(OsSameObject(OsIdentifyName(Path("IN.TAV").c_str()), in));
  EXPECT_FALSE(OsSameObject(OsIdentifyName(Path("missing").c_str()), in));
  EXPECT_EQ(OsClose(handle), 0);
  OsFileIdentity closed;
  // The number was valid a moment ago. After the refusal the record must read as unknown, so that
  // it cannot be taken for a real file.
  EXPECT_EQ(OsIdentifyHandle(handle, &closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.kind, OsFileKind::kOther);
  EXPECT_FALSE(closed.known);
}

// What rewriting a file in place needs: its facts, its full name, a new file that refuses a
// taken name, the attributes carried over, and the replacement in one step.
TEST_F(OsWin32Test, RewritesAFileInPlaceOfItself) {
  WriteWhole("target.tav", "old");
  // Windows gives a new file the archive attribute by itself. The hidden one is what proves later
  // that the attributes were carried over.
  ASSERT_TRUE(SetFileAttributesA(Path("target.tav").c_str(),
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  // Raises the link count to 2, and keeps the old file reachable after its first name has been
  // replaced.
  ASSERT_TRUE(CreateHardLinkA(Path("second.tav").c_str(), Path("target.tav").c_str(), nullptr));
  OsFileFacts facts;
  ASSERT_EQ(OsFactsOfName(Path("target.tav").c_str(), &facts), 0);
  EXPECT_EQ(facts.kind, OsFileKind::kRegular);
  EXPECT_EQ(facts.links, 2U);
  EXPECT_EQ(facts.mode, static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(OsFactsOfName(root_.string().c_str(), &facts), 0);
  EXPECT_EQ(facts.kind, OsFileKind::kOther);
  EXPECT_EQ(OsFactsOfName(Path("missing").c_str(), &facts), ERROR_FILE_NOT_FOUND);

  char resolved[MAX_PATH];
  ASSERT_EQ(OsResolveName((root_ / "sub" / ".." / "target.tav").string().c_str(), resolved,
                          sizeof resolved),
            0);
  EXPECT_EQ(OsFactsOfName(resolved, &facts), 0);
  EXPECT_TRUE(OsSameFile(OsIdentifyName(resolved), OsIdentifyName(Path("target.tav").c_str())));
  // A buffer of 4 bytes cannot hold the full path, and this must be reported as a failure rather
  // than give a shortened name.
  EXPECT_NE(OsResolveName(Path("target.tav").c_str(), resolved, 4), 0);

  OsHandle handle = 0;
  EXPECT_TRUE(OsStatusIsTaken(OsCreateNew(Path("target.tav").c_str(), &handle)));
  ASSERT_EQ(OsCreateNew(Path(".target.tav.fix0").c_str(), &handle), 0);
  uint16_t taken = 0;
  ASSERT_EQ(OsWrite(handle, "new", 3, &taken), 0);
  ASSERT_EQ(OsFactsOfName(Path("target.tav").c_str(), &facts), 0);
  // Done on the new file before the replacement, so the target name never leads to a file without
  // its attributes.
  ASSERT_EQ(OsKeepMode(handle, facts), 0);
  ASSERT_EQ(OsClose(handle), 0);
  ASSERT_EQ(OsReplace(Path(".target.tav.fix0").c_str(), Path("target.tav").c_str()), 0);
  EXPECT_EQ(ReadWhole("target.tav"), "new");
  // The replacement moves the name to the new file and does not write into the old one, so the
  // other link keeps the old contents.
  EXPECT_EQ(ReadWhole("second.tav"), "old");
  EXPECT_EQ(GetFileAttributesA(Path("target.tav").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  // The replacement used up the temporary name, so there is nothing left to remove.
  EXPECT_EQ(OsRemove(Path(".target.tav.fix0").c_str()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OsRemove(Path("second.tav").c_str()), 0);
}

TEST_F(OsWin32Test, TellsADuplicatedHandleFromASecondOpen) {
  WriteWhole("out", "");
  // Both opens share write access, otherwise the second would fail with a sharing violation.
  const auto open_for_append = [&] {
    return CreateFileA(Path("out").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE first = open_for_append();
  const HANDLE second = open_for_append();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  HANDLE duplicate = nullptr;
  // A duplicate refers to the same open file object as its source, while a second CreateFileA
  // makes a new object with a state of its own.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), first, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  {
    StdHandleRedirect out(STD_OUTPUT_HANDLE, first);
    StdHandleRedirect err(STD_ERROR_HANDLE, duplicate);
    EXPECT_TRUE(OsSharesOpenFile(kStdOutputHandle, kStdErrorHandle));
    EXPECT_TRUE(OsSharesOpenFile(kStdOutputHandle, kStdOutputHandle));
  }
  {
    StdHandleRedirect out(STD_OUTPUT_HANDLE, first);
    StdHandleRedirect err(STD_ERROR_HANDLE, second);
    EXPECT_FALSE(OsSharesOpenFile(kStdOutputHandle, kStdErrorHandle));
    OsFileIdentity a;
    OsFileIdentity b;
    ASSERT_EQ(OsIdentifyHandle(kStdOutputHandle, &a), 0);
    ASSERT_EQ(OsIdentifyHandle(kStdErrorHandle, &b), 0);
    // The same file on disk, yet two separate opens: OsSameFile and OsSharesOpenFile answer
    // different questions and neither can stand in for the other.
    EXPECT_TRUE(OsSameFile(a, b));
  }
  for (const HANDLE h : {first, second, duplicate}) CloseHandle(h);
}

TEST(OsWin32StatusTest, OnlyANameThatLeadsToNoFileIsNotFound) {
  struct Row {
    DWORD error;
    bool not_found;
  };
  // In the false rows a file may well exist under the name but could not be opened, so treating
  // them as "not found" would mislead the caller.
  const Row rows[] = {
      {ERROR_FILE_NOT_FOUND, true},       {ERROR_PATH_NOT_FOUND, true},
      {ERROR_INVALID_NAME, true},         {ERROR_FILENAME_EXCED_RANGE, true},
      {ERROR_ACCESS_DENIED, false},       {ERROR_SHARING_VIOLATION, false},
      {ERROR_TOO_MANY_OPEN_FILES, false}, {ERROR_NOT_READY, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(OsStatusIsNotFound(StatusOfError(row.error)), row.not_found);
  }
}

TEST_F(OsWin32Test, SeekRefusesPositionsBeyond32BitsAndStaysWhereItWas) {
  const std::string path = Path("large");
  {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // 3 GiB is 3221225472, beyond INT32_MAX (2147483647). Moving the pointer and setting the end
    // there gives the file its size without writing any data.
    size.QuadPart = 3LL << 30;
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
  }
  OsHandle handle = 0;
  ASSERT_EQ(OsOpenRead(path.c_str(), &handle), 0);
  int32_t position = -7;
  ASSERT_EQ(OsSeek(handle, INT32_MAX, kSeekFromStart, &position), 0);
  EXPECT_EQ(position, INT32_MAX);
  // 2147483647 + 1 no longer fits in the 32-bit result, although the file itself is long enough.
  EXPECT_EQ(OsSeek(handle, 1, kSeekFromCurrent, &position), ERROR_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromEnd, &position), ERROR_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(OsSeek(handle, -1, kSeekFromStart, &position), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(OsSeek(handle, 0, 3, &position), ERROR_INVALID_PARAMETER);
  position = -7;
  // Moving by 0 from the current place reads the position back, which shows that the four refused
  // seeks above did not move it.
  EXPECT_EQ(OsSeek(handle, 0, kSeekFromCurrent, &position), 0);
  EXPECT_EQ(position, INT32_MAX);
  // 3221225472 - 10 is still too large: the resulting position decides, not the size of the
  // offset.
  EXPECT_EQ(OsSeek(handle, -10, kSeekFromEnd, &position), ERROR_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(OsSeek(handle, -100, kSeekFromCurrent, &position), 0);
  // Counted from INT32_MAX, so the refused seek from the end did not move the file either.
  EXPECT_EQ(position, INT32_MAX - 100);
  EXPECT_EQ(OsClose(handle), 0);
}

// The handler takes no arguments, so its calls are counted in a global, which the test resets
// before each event.
int handler_calls = 0;
void CountCall() {
  ++handler_calls;
}

TEST(OsWin32InterruptTest, OnlyCtrlCAndCtrlBreakRunTheHandler) {
  struct Row {
    DWORD event;
    // FALSE tells Windows the event was not handled, so it goes on to the next handler and in the
    // end to its default action.
    BOOL handled;
  };
  const Row rows[] = {
      {CTRL_C_EVENT, TRUE},       {CTRL_BREAK_EVENT, TRUE},     {CTRL_CLOSE_EVENT, FALSE},
      {CTRL_LOGOFF_EVENT, FALSE}, {CTRL_SHUTDOWN_EVENT, FALSE},
  };
  OsOnInterrupt(CountCall);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    handler_calls = 0;
    EXPECT_EQ(OsConsoleControl(row.event), row.handled);
    EXPECT_EQ(handler_calls, row.handled ? 1 : 0);
  }
  // The handler outlives the test, so it is cleared here to keep later events from reaching it.
  OsOnInterrupt(nullptr);
  EXPECT_EQ(OsConsoleControl(CTRL_C_EVENT), FALSE);  // no handler: Windows' default
}

// Advanced by the main thread and read by the handler on another thread, hence atomic.
std::atomic<long> main_thread_steps{0};
// Needs no atomic: the interrupting thread writes it and the test reads it only after join.
bool main_thread_stood_still = false;
void WatchMainThread() {
  // Two readings 50 ms apart are equal only if the main thread made no step between them, since
  // its loop does nothing but count.
  const long before = main_thread_steps.load();
  Sleep(50);
  main_thread_stood_still = main_thread_steps.load() == before;
}

// Windows runs the handler on a thread of its own; the one it interrupts is held meanwhile, as
// a signal holds it, and goes on once a handler returns.
TEST(OsWin32InterruptTest, InterruptedThreadStandsStillWhileTheHandlerRuns) {
  OsOnInterrupt(WatchMainThread);
  std::atomic<bool> done{false};
  std::thread interrupt([&] {
    // Gives the main thread time to reach its counting loop, so that there is motion to stop.
    Sleep(20);
    OsConsoleControl(CTRL_C_EVENT);
    // Set only after the control handler has returned. The main thread must be running again to
    // see it, so a thread left suspended would hang the test rather than pass it.
    done = true;
  });
  while (!done) main_thread_steps.fetch_add(1);
  interrupt.join();
  OsOnInterrupt(nullptr);
  EXPECT_TRUE(main_thread_stood_still);
}

// Ctrl-Break cannot be typed to a test, so the control handler is called as Windows would.
TEST_F(OsWin32Test, CtrlBreakWritesOutStandardOutputAndExits255) {
  const std::string path = Path("console");
  // The statement runs in a child process, which the interrupt ends. The parent checks the exit
  // code and then the file the child left.
  EXPECT_EXIT(
      {
        TextFile& console = StandardOutput();
        TextFileBind(console, ShortString::From(path));
        TextFileCreate(console);
        TextFileWriteBytes(console, "waiting\r", 8);  // a file: held in the buffer
        ExitOnInterrupt(kInterruptedCode);
        OsConsoleControl(CTRL_BREAK_EVENT);
      },
      testing::ExitedWithCode(kInterruptedCode), "");
  // The eight bytes were still in the buffer, so they got here through OnInterrupt, which writes
  // out standard output before it exits. No line end follows them because EndLineOnInterrupt was
  // not called.
  EXPECT_EQ(ReadWhole("console"), "waiting\r");
}

}  // namespace
}  // namespace tv2bk
