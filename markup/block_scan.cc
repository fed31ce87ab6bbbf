// SPDX-License-Identifier: MIT
#include "markup/block_scan.h"

#include <cstddef>
#include <cstring>

#include "markup/markup_scan.h"
#include "tv2bk/tabs.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define TV2BK_BLOCK_SCAN_X86 1
#endif

namespace tv2bk {
namespace {

using MarkRoutine = void (*)(const uint8_t*, int, uint8_t, BlockMarks&);

// The last word of a block shorter than a multiple of 64 bytes: its bits past the end cleared.
void ClearPastEnd(int count, BlockMarks& marks) {
  const int tail = count % kMarkWordBits;
  if (tail == 0) return;
  const uint64_t keep = (uint64_t{1} << tail) - 1;
  MarkWord& word = marks.words[count / kMarkWordBits];
  word.line_ends &= keep;
  word.at_or_caret &= keep;
  word.braces &= keep;
  word.tildes &= keep;
  word.tabs &= keep;
}

// Runs `chunk` (64 bytes to one mark word) over the whole 64-byte pieces of the block, then over
// its tail copied into zeroed bytes, which are neither line ends nor markup unless the line end
// is a zero byte, and are cleared then. Always inlined, so that in the AVX2 form the chunk is
// inlined too: it may be inlined only into a function compiled for AVX2.
template <typename Chunk>
[[gnu::always_inline]] inline void MarkInChunks(const uint8_t* block, int count, BlockMarks& marks,
                                                Chunk chunk) {
  int w = 0;
  ptrdiff_t done = 0;
  for (; done + kMarkWordBits <= count; ++w, done += kMarkWordBits)
    chunk(block + done, marks.words[w]);
  if (done == count) return;
  uint8_t tail[kMarkWordBits] = {};
  std::memcpy(tail, block + done, count - done);
  chunk(tail, marks.words[w]);
  ClearPastEnd(count, marks);
}

// Eight bytes at a time in plain integers: each comparison leaves the high bit of every byte
// that matched, exactly, and a multiplication gathers those eight bits into one byte.
constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kGatherHighBits = 0x0102040810204080ULL;
constexpr int kHighBit = 7;
constexpr int kGatheredShift = 56;
constexpr int kWordBytes = sizeof(uint64_t);

constexpr uint64_t ZeroBytes(uint64_t x) {
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}
constexpr uint64_t EqualBytes(uint64_t word, uint8_t ch) {
  return ZeroBytes(word ^ (kEveryByte * ch));
}
constexpr uint64_t Gather(uint64_t high_bits) {
  return ((high_bits >> kHighBit) * kGatherHighBits) >> kGatheredShift;
}

void MarkScalar(const uint8_t* block, int count, uint8_t line_end, BlockMarks& marks) {
  MarkInChunks(block, count, marks, [line_end](const uint8_t* at, MarkWord& marked) {
    marked = MarkWord{};
    for (int i = 0; i < kMarkWordBits / kWordBytes; ++i) {
      uint64_t word;
      std::memcpy(&word, at + static_cast<ptrdiff_t>(i) * kWordBytes, kWordBytes);
      // Little-endian order: byte k of the block is bits 8k of the word, as the marks count.
      const int shift = i * kWordBytes;
      marked.line_ends |= Gather(EqualBytes(word, line_end)) << shift;
      marked.at_or_caret |= Gather(EqualBytes(word, kAtChar) | EqualBytes(word, kCaretChar))
                            << shift;
      marked.braces |= Gather(EqualBytes(word, kOpenBraceChar) | EqualBytes(word, kCloseBraceChar))
                       << shift;
      marked.tildes |= Gather(EqualBytes(word, kTildeChar)) << shift;
      marked.tabs |= Gather(EqualBytes(word, kTabChar)) << shift;
    }
  });
}

#if TV2BK_BLOCK_SCAN_X86

void MarkSse2(const uint8_t* block, int count, uint8_t line_end, BlockMarks& marks) {
  const __m128i end = _mm_set1_epi8(static_cast<char>(line_end));
  const __m128i at = _mm_set1_epi8(kAtChar);
  const __m128i caret = _mm_set1_epi8(kCaretChar);
  const __m128i open = _mm_set1_epi8(kOpenBraceChar);
  const __m128i close = _mm_set1_epi8(kCloseBraceChar);
  const __m128i tilde = _mm_set1_epi8(kTildeChar);
  const __m128i tab = _mm_set1_epi8(kTabChar);
  MarkInChunks(block, count, marks, [&](const uint8_t* bytes, MarkWord& marked) {
    constexpr int kLane = sizeof(__m128i);
    marked = MarkWord{};
    auto bits = [](__m128i hits, int lane) {
      return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (lane * kLane);
    };
    for (int i = 0; i < kMarkWordBits / kLane; ++i) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes + static_cast<ptrdiff_t>(i) * kLane));
      marked.line_ends |= bits(_mm_cmpeq_epi8(v, end), i);
      marked.at_or_caret |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, at), _mm_cmpeq_epi8(v, caret)), i);
      marked.braces |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)), i);
      marked.tildes |= bits(_mm_cmpeq_epi8(v, tilde), i);
      marked.tabs |= bits(_mm_cmpeq_epi8(v, tab), i);
    }
  });
}

__attribute__((target("avx2"))) void MarkAvx2(const uint8_t* block, int count, uint8_t line_end,
                                              BlockMarks& marks) {
  const __m256i end = _mm256_set1_epi8(static_cast<char>(line_end));
  const __m256i at = _mm256_set1_epi8(kAtChar);
  const __m256i caret = _mm256_set1_epi8(kCaretChar);
  const __m256i open = _mm256_set1_epi8(kOpenBraceChar);
  const __m256i close = _mm256_set1_epi8(kCloseBraceChar);
  const __m256i tilde = _mm256_set1_epi8(kTildeChar);
  const __m256i tab = _mm256_set1_epi8(kTabChar);
  auto chunk = [&](const uint8_t* bytes, MarkWord& marked) __attribute__((target("avx2"))) {
    constexpr int kLane = sizeof(__m256i);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + kLane));
    // The 64 bits of the bytes equal to `a` or to `b`.
    auto bits = [&](__m256i a, __m256i b) __attribute__((target("avx2"))) {
      const __m256i low = _mm256_or_si256(_mm256_cmpeq_epi8(lo, a), _mm256_cmpeq_epi8(lo, b));
      const __m256i high = _mm256_or_si256(_mm256_cmpeq_epi8(hi, a), _mm256_cmpeq_epi8(hi, b));
      return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
             uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << kLane;
    };
    marked.line_ends = bits(end, end);
    marked.at_or_caret = bits(at, caret);
    marked.braces = bits(open, close);
    marked.tildes = bits(tilde, tilde);
    marked.tabs = bits(tab, tab);
  };
  MarkInChunks(block, count, marks, chunk);
}

// AVX2 needs the processor's support and the system's: the upper halves of the registers are
// saved only where the system enabled that state (XCR0 bits 1 and 2).
bool HasAvx2() {
  constexpr unsigned kOsxsave = 1U << 27;                   // CPUID 1, ECX
  constexpr unsigned kAvx2 = 1U << 5;                       // CPUID 7.0, EBX
  constexpr unsigned kVectorState = (1U << 1) | (1U << 2);  // XCR0: SSE and AVX state
  constexpr unsigned kFeatures = 1;                         // CPUID leaves
  constexpr unsigned kExtendedFeatures = 7;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(kFeatures, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kOsxsave) == 0) return false;
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & kVectorState) != kVectorState) return false;
  return __get_cpuid_count(kExtendedFeatures, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & kAvx2) != 0;
}

#endif

MarkRoutine RoutineOf(BlockScanForm form) {
  switch (form) {
    case BlockScanForm::kScalar:
      return MarkScalar;
#if TV2BK_BLOCK_SCAN_X86
    case BlockScanForm::kSse2:
      return MarkSse2;
    case BlockScanForm::kAvx2:
      return HasAvx2() ? MarkAvx2 : nullptr;
    case BlockScanForm::kBest:
      return HasAvx2() ? MarkAvx2 : MarkSse2;
#else
    case BlockScanForm::kBest:
      return MarkScalar;
    default:
      return nullptr;
#endif
  }
  return nullptr;
}

// Chosen at the first block: a run asks the processor once.
MarkRoutine mark_routine = nullptr;
bool form_chosen = false;  // by UseBlockScanForm

}  // namespace

void MarkBlock(const uint8_t* block, int count, uint8_t line_end, BlockMarks& marks) {
  if (mark_routine == nullptr) mark_routine = RoutineOf(BlockScanForm::kBest);
  mark_routine(block, count, line_end, marks);
}

bool BlockScanFormRuns(BlockScanForm form) {
  return RoutineOf(form) != nullptr;
}

bool BlockScanPays() {
  return form_chosen || RoutineOf(BlockScanForm::kBest) != MarkScalar;
}

bool UseBlockScanForm(BlockScanForm form) {
  const MarkRoutine routine = RoutineOf(form);
  if (routine == nullptr) return false;
  mark_routine = routine;
  form_chosen = true;
  return true;
}

}  // namespace tv2bk
