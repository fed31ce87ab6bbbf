#include "markup/markup_scan.h"

#include <climits>
#include <cstring>

#include "tv2bk/tabs.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TV2BK_MARKUP_SCAN_SSE2 1
#endif

namespace tv2bk {
namespace {

constexpr uint8_t kFirstHighMarkup = kOpenBraceChar;  // "{", "}" and "~" lie at the top of ASCII

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;

unsigned Bits(bool at_or_caret, bool brace, bool tilde, bool tab) {
  return (at_or_caret ? kHasAtOrCaret : 0U) | (brace ? kHasBrace : 0U) | (tilde ? kHasTilde : 0U) |
         (tab ? kHasTab : 0U);
}

// Nonzero exactly when some byte of `word` equals `ch` (the classic test for a zero byte,
// after the wanted byte has been turned into zero). Which high bits it sets may be off by a
// byte; that it sets one is exact.
constexpr uint64_t HasByte(uint64_t word, uint8_t ch) {
  const uint64_t x = word ^ (kEveryByte * ch);
  return (x - kEveryByte) & ~x & kHighBits;
}

// Nonzero when `word` may hold markup or a tab: "@", "^", a tab, or a byte from "{" upwards
// (which takes in "|", DEL and the bytes above 127 too). Plain text gives 0 at half the cost of
// testing the six characters one by one. The sum stays within each byte: (b & 7Fh) + 5 < 100h.
constexpr uint64_t MaybeMarkup(uint64_t word) {
  const uint64_t high = ((word & kLowBits) + kEveryByte * (0x80 - kFirstHighMarkup)) | word;
  return (high & kHighBits) | HasByte(word, kAtChar) | HasByte(word, kCaretChar) |
         HasByte(word, kTabChar);
}

}  // namespace

unsigned MarkupInWords(const uint8_t* bytes, int length) {
  if (length == 0) return 0;
  uint64_t at = 0;
  uint64_t caret = 0;
  uint64_t open = 0;
  uint64_t close = 0;
  uint64_t tilde = 0;
  uint64_t tab = 0;
  auto scan = [&](uint64_t word) {
    if (MaybeMarkup(word) == 0) return;
    at |= HasByte(word, kAtChar);
    caret |= HasByte(word, kCaretChar);
    open |= HasByte(word, kOpenBraceChar);
    close |= HasByte(word, kCloseBraceChar);
    tilde |= HasByte(word, kTildeChar);
    tab |= HasByte(word, kTabChar);
  };
  constexpr int kWord = sizeof(uint64_t);
  uint64_t word = 0;
  if (length >= kWord) {
    for (int i = 0; i + kWord < length; i += kWord) {
      std::memcpy(&word, bytes + i, kWord);
      scan(word);
    }
    // The last eight bytes, which may go over bytes already seen: presence is all that counts.
    std::memcpy(&word, bytes + length - kWord, kWord);
  } else {
    // A short line, padded with zero bytes, which match none of the markup characters; the
    // order of the bytes in the word does not matter either.
    for (int i = 0; i < length; ++i) word |= uint64_t{bytes[i]} << (CHAR_BIT * i);
  }
  scan(word);
  return Bits((at | caret) != 0, (open | close) != 0, tilde != 0, tab != 0);
}

#if TV2BK_MARKUP_SCAN_SSE2

unsigned MarkupIn(const uint8_t* bytes, int length) {
  constexpr int kChunk = sizeof(__m128i);
  if (length < kChunk) return MarkupInWords(bytes, length);  // one or two words
  const __m128i want_at = _mm_set1_epi8(kAtChar);
  const __m128i want_caret = _mm_set1_epi8(kCaretChar);
  const __m128i want_open = _mm_set1_epi8(kOpenBraceChar);
  const __m128i want_close = _mm_set1_epi8(kCloseBraceChar);
  const __m128i want_tilde = _mm_set1_epi8(kTildeChar);
  const __m128i want_tab = _mm_set1_epi8(kTabChar);
  __m128i at_or_caret = _mm_setzero_si128();
  __m128i brace = at_or_caret;
  __m128i tilde = at_or_caret;
  __m128i tab = at_or_caret;
  auto scan = [&](const uint8_t* chunk) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    at_or_caret = _mm_or_si128(
        at_or_caret, _mm_or_si128(_mm_cmpeq_epi8(v, want_at), _mm_cmpeq_epi8(v, want_caret)));
    brace = _mm_or_si128(brace,
                         _mm_or_si128(_mm_cmpeq_epi8(v, want_open), _mm_cmpeq_epi8(v, want_close)));
    tilde = _mm_or_si128(tilde, _mm_cmpeq_epi8(v, want_tilde));
    tab = _mm_or_si128(tab, _mm_cmpeq_epi8(v, want_tab));
  };
  for (int i = 0; i + kChunk < length; i += kChunk) scan(bytes + i);
  scan(bytes + length - kChunk);  // the last 16 bytes, overlapping what was seen
  const __m128i any = _mm_or_si128(_mm_or_si128(at_or_caret, brace), _mm_or_si128(tilde, tab));
  if (_mm_movemask_epi8(any) == 0) return 0;  // plain text, the common case
  return Bits(_mm_movemask_epi8(at_or_caret) != 0, _mm_movemask_epi8(brace) != 0,
              _mm_movemask_epi8(tilde) != 0, _mm_movemask_epi8(tab) != 0);
}

#else

unsigned MarkupIn(const uint8_t* bytes, int length) {
  return MarkupInWords(bytes, length);
}

#endif

}  // namespace tv2bk
