// SPDX-License-Identifier: MIT
// The first of one byte value among a line's few bytes, the places of all of them as bits, and
// every one of them replaced, inline and 16 bytes at a time where the processor has SSE2,
// without the library call that memchr is, slow to start on a few dozen bytes. Reads only the
// bytes given; an internal helper of strutil/ and markup/, not installed.
#ifndef TV2BK_STRUTIL_BYTE_FIND_H_
#define TV2BK_STRUTIL_BYTE_FIND_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TV2BK_BYTE_FIND_SSE2 1
#endif

namespace tv2bk {

// The index of the first `ch` among bytes[from, length), or -1.
inline int FindByteFrom(const uint8_t* bytes, int length, uint8_t ch, int from) {
#if TV2BK_BYTE_FIND_SSE2
  constexpr int kChunk = sizeof(__m128i);
  if (length - from >= kChunk) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(ch));
    auto hits = [&](int at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    };
    int i = from;
    for (; i + kChunk <= length; i += kChunk) {
      if (const unsigned found = hits(i); found != 0) return i + std::countr_zero(found);
    }
    if (i == length) return -1;
    // The last 16 bytes, of which those before i were seen already.
    const int last = length - kChunk;
    const unsigned found = hits(last) >> (i - last);
    return found != 0 ? i + std::countr_zero(found) : -1;
  }
  for (int i = from; i < length; ++i) {
    if (bytes[i] == ch) return i;
  }
  return -1;
#else
  if (from >= length) return -1;
  const void* hit = std::memchr(bytes + from, ch, length - from);
  return hit == nullptr ? -1 : static_cast<int>(static_cast<const uint8_t*>(hit) - bytes);
#endif
}

// The places of one byte value among a line's bytes as bits, in order: bit i % 64 of word i / 64
// for byte i. Taken from the lowest bit up they are the line's occurrences from left to right,
// each found with no search and no branch of its own.
inline constexpr int kMaskWordBits = 64;
inline constexpr int kByteMaskWords = 4;
inline constexpr int kByteMaskBits = kByteMaskWords * kMaskWordBits;  // a piece of 255 and one
using ByteMask = uint64_t[kByteMaskWords];

// Sets in `mask` the bits of the `ch` among the `length` (at most kByteMaskBits) bytes at
// `bytes`, and clears the others. Where `readable` bytes (at least `length`) may be read, the
// last chunk is read past the length rather than overlapping the one before it: a load that
// starts where the bytes were stored, which the processor hands on from its stores at once.
inline void MaskOfByte(const uint8_t* bytes, int length, uint8_t ch, ByteMask& mask,
                       [[maybe_unused]] int readable = 0) {
  std::fill(std::begin(mask), std::end(mask), 0);
#if TV2BK_BYTE_FIND_SSE2
  constexpr int kChunk = sizeof(__m128i);
  if (length >= kChunk || readable >= kChunk) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(ch));
    auto hits = [&](int at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))};
    };
    // Chunks start at multiples of 16, so each one's bits lie within one word.
    int i = 0;
    for (; i + kChunk <= length; i += kChunk)
      mask[i / kMaskWordBits] |= hits(i) << (i % kMaskWordBits);
    if (i != length && i + kChunk <= readable) {
      const uint64_t in_line = (uint64_t{1} << (length - i)) - 1;
      mask[i / kMaskWordBits] |= (hits(i) & in_line) << (i % kMaskWordBits);
    } else if (i != length) {
      // The last 16 bytes, of which those before i were seen already.
      const int last = length - kChunk;
      mask[i / kMaskWordBits] |= (hits(last) >> (i - last)) << (i % kMaskWordBits);
    }
    return;
  }
#endif
  for (int i = 0; i < length; ++i) {
    mask[i / kMaskWordBits] |= (bytes[i] == ch ? uint64_t{1} : 0) << (i % kMaskWordBits);
  }
}

// The last word of a mask of `length` bytes that can hold a bit.
constexpr int LastMaskWord(int length) {
  return length == 0 ? 0 : (length - 1) / kMaskWordBits;
}

// The lowest bit of `mask` taken out: its index, or -1 when none is left. `word` is where the
// search starts and moves on as words run out, up to `last` (LastMaskWord of its length): a line
// of one word never looks at the next.
inline int TakeLowestBit(ByteMask& mask, int& word, int last) {
  while (mask[word] == 0) {
    if (word == last) return -1;
    ++word;
  }
  const int at = word * kMaskWordBits + std::countr_zero(mask[word]);
  mask[word] &= mask[word] - 1;
  return at;
}

// Every `ch` among the `length` bytes becomes `with`; true if there was one.
inline bool ReplaceEveryByte(uint8_t* bytes, int length, uint8_t ch, uint8_t with) {
#if TV2BK_BYTE_FIND_SSE2
  constexpr int kChunk = sizeof(__m128i);
  if (length >= kChunk) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(ch));
    const __m128i by = _mm_set1_epi8(static_cast<char>(with));
    unsigned any = 0;
    // A chunk read again after its bytes were replaced holds no `ch` that was not there.
    auto replace = [&](int at) {
      auto* const p = reinterpret_cast<__m128i*>(bytes + at);
      const __m128i v = _mm_loadu_si128(p);
      const __m128i hit = _mm_cmpeq_epi8(v, want);
      const auto found = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (found == 0) return;
      any |= found;
      _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(hit, v), _mm_and_si128(hit, by)));
    };
    int i = 0;
    for (; i + kChunk <= length; i += kChunk) replace(i);
    if (i != length) replace(length - kChunk);
    return any != 0;
  }
#endif
  bool any = false;
  for (int i = 0; i < length; ++i) {
    if (bytes[i] != ch) continue;
    bytes[i] = with;
    any = true;
  }
  return any;
}

}  // namespace tv2bk

#endif  // TV2BK_STRUTIL_BYTE_FIND_H_
