#include "app/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/test_files.h"
#include "textio/text_file.h"

namespace tv2bk {
namespace {

// The percentage as the rules state it, in whole numbers: 100 * position / size rounded to the
// nearest, an exact half upwards.
std::string Expected(int64_t position, int64_t size) {
  const int64_t hundredfold = 100 * position;
  int64_t whole = hundredfold / size;
  if (2 * (hundredfold % size) >= size) ++whole;
  return std::to_string(whole) + "%\r";
}

class ProgressTest : public FileTest {
 protected:
  // What the display writes to a file console for these positions, one call each, and at the
  // end of the run, shown as on a console of that kind.
  std::string Shown(int32_t size, const std::vector<int32_t>& positions, ConsoleKind kind) {
    const std::string path = dir_.Path("console");
    TextFile console;
    OpenForWriting(console, path);
    ProgressDisplay display;
    StartProgress(display, console, size, kind);
    for (int32_t p : positions) ShowProgress(display, p);
    EndProgressLine(display);
    EndProgressLine(display);  // a line is ended once
    TextFileClose(console);
    EXPECT_EQ(TakeIoError(), 0);
    return ReadWholeFile(path);
  }
};

TEST_F(ProgressTest, RoundsHalvesUpwards) {
  struct Row {
    int32_t position;
    int32_t size;
    std::string shown;
  };
  const Row rows[] = {
      {25, 200, "13%\r"},
      {1, 200, "1%\r"},
      {199, 200, "100%\r"},
      {1, 3, "33%\r"},
      {2, 3, "67%\r"},
      {0, 5, "0%\r"},
      {5, 5, "100%\r"},
      {INT32_MAX, INT32_MAX, "100%\r"},
      {1, INT32_MAX, "0%\r"},
      // An input that grew after its size was taken goes past 100.
      {INT32_MAX, 1, "214748364700%\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.position) + " of " + std::to_string(row.size));
    EXPECT_EQ(Shown(row.size, {row.position}, ConsoleKind::kOther), row.shown);
  }
}

// The value is worked out once per change; every position in between must still show exactly
// its own percentage, in any order of positions.
TEST_F(ProgressTest, EveryPositionShowsItsOwnPercentage) {
  std::mt19937 random(7);
  for (int32_t size : {1, 2, 3, 7, 199, 200, 201, 333, 1000, 4099}) {
    SCOPED_TRACE(size);
    std::vector<int32_t> positions;
    std::string want;
    for (int32_t p = 0; p <= size; ++p) positions.push_back(p);
    for (int i = 0; i < 200; ++i) {
      positions.push_back(static_cast<int32_t>(random() % (2 * size + 1)));
    }
    for (int32_t p : positions) want += Expected(p, size);
    EXPECT_EQ(Shown(size, positions, ConsoleKind::kOther), want);
  }
}

// A terminal is spared repeats and has the line ended once the percentages are over, the null
// device is spared the repeats; any other console gets every percentage and nothing more.
TEST_F(ProgressTest, TerminalIsSparedOnlyRepeatsAndHasItsLineEnded) {
  // 1000 bytes: 0.1% per byte, so many positions share a percentage.
  const std::vector<int32_t> positions = {0, 4, 5, 6, 14, 15, 15, 990, 994, 995, 1000, 1000};
  EXPECT_EQ(Shown(1000, positions, ConsoleKind::kTerminal), "0%\r1%\r2%\r99%\r100%\r\r\n");
  std::string every;
  for (int32_t p : positions) every += Expected(p, 1000);
  EXPECT_EQ(Shown(1000, positions, ConsoleKind::kOther), every);
  // A change back to an earlier value is no repeat.
  EXPECT_EQ(Shown(1000, {5, 0, 5}, ConsoleKind::kTerminal), "1%\r0%\r1%\r\r\n");
  // The null device is spared the repeats as well, and has no line to end.
  EXPECT_EQ(Shown(1000, positions, ConsoleKind::kNullDevice), "0%\r1%\r2%\r99%\r100%\r");
  // Where no percentage was written, no line is ended.
  EXPECT_EQ(Shown(0, {0, 1}, ConsoleKind::kTerminal), "");
  EXPECT_EQ(Shown(10, {}, ConsoleKind::kTerminal), "");
}

TEST_F(ProgressTest, NothingForUnknownSizeOrPosition) {
  EXPECT_EQ(Shown(0, {0, 1, 5}, ConsoleKind::kOther), "");
  EXPECT_EQ(Shown(-1, {-1, 3}, ConsoleKind::kOther), "");
  EXPECT_EQ(Shown(10, {-1, 10, -1}, ConsoleKind::kOther), "100%\r");
}

}  // namespace
}  // namespace tv2bk
