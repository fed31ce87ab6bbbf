// SPDX-License-Identifier: MIT
// The marks of one read block, found in one pass: a bit for every line end and for every byte
// the markup rules or the tab expansion look for, by kind, 64 bytes to a word. Blocks of up to
// kMaxMarkedBlock bytes; the bits past the block in its last word are clear. Private to the
// converter.
#ifndef TV2BK_MARKUP_BLOCK_SCAN_H_
#define TV2BK_MARKUP_BLOCK_SCAN_H_

#include <cstdint>

namespace tv2bk {

inline constexpr int kMarkWordBits = 64;
inline constexpr int kMarkWords = 192;
inline constexpr int kMaxMarkedBlock = kMarkWords * kMarkWordBits;  // a text file's buffer

// Bit b of each word stands for byte 64w + b of the block, w the word's index; the kinds are
// those of MarkupIn ("@" or "^", "{" or "}", "~", tab).
struct MarkWord {
  uint64_t line_ends;
  uint64_t at_or_caret;
  uint64_t braces;
  uint64_t tildes;
  uint64_t tabs;
};

// One word more than a block needs, never set: a line's bits may be read a word past its end.
struct BlockMarks {
  MarkWord words[kMarkWords + 1];
};

// The ways of finding the marks, which all give the same bits. kBest is the fastest this
// processor runs (AVX2 where it has it, found at run time), and the one used unless a test
// picks another.
enum class BlockScanForm : uint8_t { kBest, kScalar, kSse2, kAvx2 };

// Sets the marks of the `count` bytes at `block` (0 to kMaxMarkedBlock); `line_end` is the byte
// that ends a line. The words past the block's last one are left as they were.
void MarkBlock(const uint8_t* block, int count, uint8_t line_end, BlockMarks& marks);

// Whether this build and this processor can run `form`.
bool BlockScanFormRuns(BlockScanForm form);
// Whether marking blocks pays: true with a vector form, false where only the scalar one runs
// (it costs more than it saves), unless a test chose the form.
bool BlockScanPays();
// For tests: MarkBlock uses `form` from now on; false, changing nothing, when it cannot run.
bool UseBlockScanForm(BlockScanForm form);

}  // namespace tv2bk

#endif  // TV2BK_MARKUP_BLOCK_SCAN_H_
