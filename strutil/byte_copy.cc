#include "strutil/byte_copy.h"

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TV2BK_BYTE_COPY_SSE2 1
#endif

namespace tv2bk {

#if TV2BK_BYTE_COPY_SSE2

size_t CopyUntil(uint8_t* to, const uint8_t* from, size_t count, uint8_t stop) {
  constexpr size_t kChunk = sizeof(__m128i);
  if (count < kChunk) {
    const void* hit = std::memchr(from, stop, count);
    const size_t n = hit == nullptr ? count : static_cast<const uint8_t*>(hit) - from;
    CopyShort(to, from, static_cast<int>(n));
    return n;
  }
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(stop));
  // Copies the 16 bytes at `offset` and gives the mask of the stops among them.
  auto chunk = [&](size_t offset) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + offset), v);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
  };
  size_t i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    const unsigned found = chunk(i);
    if (found != 0) return i + std::countr_zero(found);
  }
  if (i == count) return count;
  // The last 16 bytes, overlapping bytes already seen to hold no stop: the first stop in them
  // is the first after those.
  const size_t last = count - kChunk;
  const unsigned found = chunk(last);
  return found != 0 ? last + std::countr_zero(found) : count;
}

#else

size_t CopyUntil(uint8_t* to, const uint8_t* from, size_t count, uint8_t stop) {
  const void* hit = std::memchr(from, stop, count);
  const size_t n = hit == nullptr ? count : static_cast<const uint8_t*>(hit) - from;
  std::memcpy(to, from, n);
  return n;
}

#endif

}  // namespace tv2bk
