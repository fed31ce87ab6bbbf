// SPDX-License-Identifier: MIT
#include "markup/block_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tv2bk {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint64_t kSentinel = 0xA5A5A5A5A5A5A5A5ULL;

// The marks byte by byte, as the header states them.
void Expected(const std::vector<uint8_t>& block, uint8_t line_end, BlockMarks& marks) {
  std::memset(&marks, 0, sizeof marks);
  for (size_t i = 0; i < block.size(); ++i) {
    const uint64_t bit = uint64_t{1} << (i % kMarkWordBits);
    MarkWord& word = marks.words[i / kMarkWordBits];
    const uint8_t b = block[i];
    if (b == line_end) word.line_ends |= bit;
    if (b == '@' || b == '^') word.at_or_caret |= bit;
    if (b == '{' || b == '}') word.braces |= bit;
    if (b == '~') word.tildes |= bit;
    if (b == '\t') word.tabs |= bit;
  }
}

bool Same(const MarkWord& a, const MarkWord& b) {
  return a.line_ends == b.line_ends && a.at_or_caret == b.at_or_caret && a.braces == b.braces &&
         a.tildes == b.tildes && a.tabs == b.tabs;
}

std::vector<std::vector<uint8_t>> Blocks() {
  std::vector<std::vector<uint8_t>> blocks;
  // Every byte value at every place of a 64-byte word and across the halves of the lanes.
  std::vector<uint8_t> all(256 + 63);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
  blocks.push_back(all);
  for (int length : {0, 1, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 127, 200, kMaxMarkedBlock - 1,
                     kMaxMarkedBlock}) {
    std::mt19937 random(static_cast<uint32_t>(length));
    std::vector<uint8_t> block(static_cast<size_t>(length));
    // Mostly text, often a line end or markup, now and then any byte at all.
    const uint8_t common[] = {'a', ' ', kCr, '\n', '~', '@', '^', '{', '}', '|', 0x7F, '\t', 'z'};
    for (uint8_t& b : block) {
      b = random() % 4 == 0 ? static_cast<uint8_t>(random()) : common[random() % sizeof common];
    }
    blocks.push_back(block);
  }
  return blocks;
}

TEST(BlockScanTest, EveryFormGivesTheBytesMarks) {
  const BlockScanForm forms[] = {BlockScanForm::kScalar, BlockScanForm::kSse2, BlockScanForm::kAvx2,
                                 BlockScanForm::kBest};
  int forms_run = 0;
  for (const BlockScanForm form : forms) {
    if (!UseBlockScanForm(form)) {
      EXPECT_FALSE(BlockScanFormRuns(form));
      continue;
    }
    ++forms_run;
    for (const std::vector<uint8_t>& block : Blocks()) {
      // A zero byte as the line end, too: the zeroed tail of a short block must not count.
      for (const uint8_t line_end : {kCr, uint8_t{0}}) {
        BlockMarks want;
        Expected(block, line_end, want);
        BlockMarks got;
        const MarkWord untouched{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        for (MarkWord& w : got.words) w = untouched;
        const int count = static_cast<int>(block.size());
        MarkBlock(block.data(), count, line_end, got);
        const int words = (count + kMarkWordBits - 1) / kMarkWordBits;
        for (int w = 0; w < kMarkWords; ++w) {
          // Words past the block's last are left as they were.
          EXPECT_TRUE(Same(got.words[w], w < words ? want.words[w] : untouched))
              << "form " << static_cast<int>(form) << ", " << count << " bytes, word " << w;
        }
      }
    }
  }
  UseBlockScanForm(BlockScanForm::kBest);
  EXPECT_TRUE(BlockScanFormRuns(BlockScanForm::kScalar));
  EXPECT_GE(forms_run, 2);  // the scalar form and the best, at least
}

}  // namespace
}  // namespace tv2bk
