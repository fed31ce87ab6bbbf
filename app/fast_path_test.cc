// SPDX-License-Identifier: MIT
#include "app/fast_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/fast_path_lockstep.h"
#include "markup/block_scan.h"
#include "testing/test_files.h"

namespace tv2bk {
namespace {

constexpr int kBlock = kFileBufferSize;

// `n` letters, so that a line's length is what the case says.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Plain lines of 40 letters and CR LF up to `at`, then filler so that the next byte is `at`.
std::string PadTo(int at) {
  std::string s;
  while (static_cast<int>(s.size()) + 42 <= at) s += Letters(40) + "\r\n";
  return s + Letters(at - static_cast<int>(s.size()));
}

// Lines of every kind, of lengths up to 600, and bytes of every value: a few blocks' worth from
// a fixed seed.
std::string MixedSource(uint32_t seed, int bytes) {
  static const std::vector<std::string> kPieces = {"word",      " ",
                                                   "  ",        "\t",
                                                   "~",         "~~",
                                                   "~~~",       "~Topic name~",
                                                   "~a-b.c?~",  "@",
                                                   "^",         "{",
                                                   "}",         "|",
                                                   "\x7f",      "%",
                                                   ":",         "\r",
                                                   "\r\n",      "\n",
                                                   "\r\r\n",    std::string(1, '\0'),
                                                   "\x1a",      "\x80",
                                                   "\xff",      "\xf3",
                                                   Letters(60), Letters(130)};
  std::mt19937 random(seed);
  std::string s;
  while (static_cast<int>(s.size()) < bytes) {
    if (random() % 8 == 0) s += random() % 2 == 0 ? "%" : ":";  // a mark in front
    const int pieces = static_cast<int>(random() % 24);
    for (int i = 0; i < pieces; ++i) s += kPieces[random() % kPieces.size()];
    s += "\r\n";
  }
  return s;
}

constexpr char kHighBytesText[] = "a\0b\r\n\x1a\r\n\x80\x9f\xfe\xff\r\n";
const std::string kHighBytes(kHighBytesText, sizeof kHighBytesText - 1);

struct Case {
  const char* name;
  std::string input;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"line ends", "a\rb\r\nc\nd\r\r\ne\r\r\r\n\n\r\n"},
      {"no final line end", "first\r\nlast"},
      {"NUL, 1Ah and high bytes", kHighBytes},
      {"tildes", "~\r\n~~\r\n~~~\r\na ~b~ c\r\n~x~~y~\r\n~lone\r\n~a b~~c~\r\n"},
      {"headings and topics", "%Heading\r\n%with ~ref~\r\n:Topic name\r\n:\r\n%\r\n%a:b\r\n"},
      {"at, caret, braces", "@a^b{c}d\r\n{}\r\n|\x7f\r\n"},
      {"a CR as the block's last bytes", PadTo(kBlock - 1) + "\r\nafter\r\n"},
  };
  // A line of every length from 248 to 600, plain and with a reference near its end.
  std::string lengths;
  std::string referenced;
  for (int n = 248; n <= 600; ++n) {
    lengths += Letters(n) + "\r\n";
    referenced += Letters(n - 8) + "~x y-z~\r\n";
  }
  cases.push_back({"lines of 248 to 600 bytes", lengths});
  cases.push_back({"references at 240 to 592", referenced});
  // Tabs whose stops cross columns 248 to 256, with markup after them.
  std::string tabs;
  for (int n = 240; n <= 256; ++n) tabs += Letters(n) + "\t~a b~\tz\r\n" + Letters(n) + "\t\r\n";
  cases.push_back({"tabs near the last stops", tabs});
  // CRs at bytes 12,286 to 12,289, with and without an LF after them.
  for (int at = kBlock - 2; at <= kBlock + 1; ++at) {
    cases.push_back({"CR at a block boundary", PadTo(at) + "\r\nnext\r\n"});
    cases.push_back({"CR alone at a block boundary", PadTo(at) + "\rnext\r\n"});
  }
  cases.push_back({"mixed lines", MixedSource(1, 5 * kBlock)});
  cases.push_back({"mixed lines, another seed", MixedSource(2, 3 * kBlock)});
  return cases;
}

class FastPathTest : public FileTest {
 protected:
  LockstepResult Compare(const std::string& input, const LockstepSetup& setup) {
    LockstepFiles files{dir_.Path("in"), dir_.Path("exact.out"), dir_.Path("exact.console"),
                        dir_.Path("fast.out"), dir_.Path("fast.console")};
    WriteWholeFile(files.input, input);
    return CompareFastWithExact(files, setup);
  }
};

// Every case with every way of marking a block, every console kind (each treats repeated
// percentages its own way) and buffers from the run's down to a few bytes.
TEST_F(FastPathTest, SameStepsAsTheLoop) {
  const BlockScanForm forms[] = {BlockScanForm::kScalar, BlockScanForm::kSse2,
                                 BlockScanForm::kAvx2};
  const ConsoleKind consoles[] = {ConsoleKind::kOther, ConsoleKind::kNullDevice,
                                  ConsoleKind::kTerminal};
  const LockstepSetup buffers[] = {{ConsoleKind::kOther, kBlock, kBlock},
                                   {ConsoleKind::kOther, 300, 1000},
                                   {ConsoleKind::kOther, kBlock, 64}};
  int forms_run = 0;
  for (const BlockScanForm form : forms) {
    if (!UseBlockScanForm(form)) continue;
    ++forms_run;
    for (const Case& c : Cases()) {
      for (const ConsoleKind console : consoles) {
        for (LockstepSetup setup : buffers) {
          setup.console = console;
          const LockstepResult result = Compare(c.input, setup);
          EXPECT_EQ(result.difference, "")
              << c.name << ", form " << static_cast<int>(form) << ", console "
              << static_cast<int>(console) << ", buffers " << setup.input_buffer << "/"
              << setup.output_buffer;
        }
      }
    }
  }
  UseBlockScanForm(BlockScanForm::kBest);
  EXPECT_GE(forms_run, 1);
#if defined(__x86_64__)
  EXPECT_GE(forms_run, 2) << "SSE2 runs on every x86-64";
#endif
}

std::string PlainLines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += Letters(i % 90) + "\r\n";
  return s;
}

// The fast path must take the lines it can, or the comparison above proves nothing: in the
// run's buffers, all but the few at a buffer's end, and a 255-byte piece never.
TEST_F(FastPathTest, TakesTheLinesThatNeedNoCut) {
  struct Row {
    const char* name;
    std::string input;
    int lines;  // pieces the loop reads
    int fewest_fast;
    int most_fast;
  };
  const Row rows[] = {
      // All but those that cross one of the 8 blocks, or meet the output buffer's end.
      {"plain lines", PlainLines(2000), 2000, 1980, 1999},
      // Each 255-byte piece is the loop's; the rest of its line, empty or not, the fast path's.
      {"lines of 255 and 300", Letters(255) + "\r\n" + Letters(300) + "\r\nz\r\n", 5, 3, 3},
      {"a CR as the last byte", "abc\r", 1, 0, 0},
  };
  for (const Row& row : rows) {
    const LockstepResult result = Compare(row.input, LockstepSetup{});
    EXPECT_EQ(result.difference, "") << row.name;
    EXPECT_EQ(result.lines, row.lines) << row.name;
    EXPECT_GE(result.fast_lines, row.fewest_fast) << row.name;
    EXPECT_LE(result.fast_lines, row.most_fast) << row.name;
  }
  // Mixed lines: most need the rules, and nearly all are converted by the fast path.
  const LockstepResult mixed = Compare(MixedSource(4, 4 * kBlock), LockstepSetup{});
  EXPECT_EQ(mixed.difference, "");
  EXPECT_GE(100 * mixed.fast_lines, 80 * mixed.lines);
}

}  // namespace
}  // namespace tv2bk
