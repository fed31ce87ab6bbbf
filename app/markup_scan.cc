#include "app/markup_scan.h"

#include <cstring>

namespace tv2bk {
namespace {

constexpr uint8_t kAtChar = '@';
constexpr uint8_t kCaretChar = '^';
constexpr uint8_t kOpenBraceChar = '{';
constexpr uint8_t kCloseBraceChar = '}';
constexpr uint8_t kTildeChar = '~';
constexpr uint8_t kFirstHighMarkup = kOpenBraceChar;  // "{", "}" and "~" lie at the top of ASCII

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;

unsigned Bits(bool at, bool caret, bool open, bool close, bool tilde) {
  return (at ? kHasAt : 0u) | (caret ? kHasCaret : 0u) | (open ? kHasOpenBrace : 0u) |
         (close ? kHasCloseBrace : 0u) | (tilde ? kHasTilde : 0u);
}

// Nonzero exactly when some byte of `word` equals `ch` (the classic test for a zero byte,
// after the wanted byte has been turned into zero). Which high bits it sets may be off by a
// byte; that it sets one is exact.
constexpr uint64_t HasByte(uint64_t word, uint8_t ch) {
  const uint64_t x = word ^ (kEveryByte * ch);
  return (x - kEveryByte) & ~x & kHighBits;
}

// Nonzero when `word` may hold markup: "@", "^", or a byte from "{" upwards (which takes in
// "|", DEL and the bytes above 127 too). Plain text gives 0 at a third of the cost of testing
// the five characters one by one. The sum stays within each byte: (b & 7Fh) + 5 < 100h.
constexpr uint64_t MaybeMarkup(uint64_t word) {
  const uint64_t high = ((word & kLowBits) + kEveryByte * (0x80 - kFirstHighMarkup)) | word;
  return (high & kHighBits) | HasByte(word, kAtChar) | HasByte(word, kCaretChar);
}

}  // namespace

unsigned MarkupInWords(const ShortString& s) {
  const int length = s.length;
  if (length == 0) return 0;
  uint64_t at = 0, caret = 0, open = 0, close = 0, tilde = 0;
  auto scan = [&](uint64_t word) {
    if (MaybeMarkup(word) == 0) return;
    at |= HasByte(word, kAtChar);
    caret |= HasByte(word, kCaretChar);
    open |= HasByte(word, kOpenBraceChar);
    close |= HasByte(word, kCloseBraceChar);
    tilde |= HasByte(word, kTildeChar);
  };
  constexpr int kWord = sizeof(uint64_t);
  uint64_t word = 0;
  if (length >= kWord) {
    for (int i = 0; i + kWord < length; i += kWord) {
      std::memcpy(&word, s.chars + i, kWord);
      scan(word);
    }
    // The last eight bytes, which may go over bytes already seen: presence is all that counts.
    std::memcpy(&word, s.chars + length - kWord, kWord);
  } else {
    // A short line, padded with zero bytes, which match none of the markup characters; the
    // order of the bytes in the word does not matter either.
    for (int i = 0; i < length; ++i) word |= uint64_t{s.chars[i]} << (8 * i);
  }
  scan(word);
  return Bits(at != 0, caret != 0, open != 0, close != 0, tilde != 0);
}

#if defined(__GNUC__) || defined(__clang__)

namespace {

using Bytes16 = uint8_t __attribute__((vector_size(16)));
constexpr int kChunk = sizeof(Bytes16);

bool Any(Bytes16 v) {
  uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

unsigned MarkupIn(const ShortString& s) {
  const int length = s.length;
  if (length == 0) return 0;
  Bytes16 at{}, caret{}, open{}, close{}, tilde{};
  auto scan = [&](const uint8_t* bytes) {
    Bytes16 v;
    std::memcpy(&v, bytes, kChunk);
    at |= reinterpret_cast<Bytes16>(v == kAtChar);
    caret |= reinterpret_cast<Bytes16>(v == kCaretChar);
    open |= reinterpret_cast<Bytes16>(v == kOpenBraceChar);
    close |= reinterpret_cast<Bytes16>(v == kCloseBraceChar);
    tilde |= reinterpret_cast<Bytes16>(v == kTildeChar);
  };
  if (length >= kChunk) {
    for (int i = 0; i + kChunk < length; i += kChunk) scan(s.chars + i);
    scan(s.chars + length - kChunk);  // the last 16 bytes, overlapping what was seen
  } else {
    uint8_t padded[kChunk] = {};  // zero bytes match no markup character
    std::memcpy(padded, s.chars, length);
    scan(padded);
  }
  if (!Any(at | caret | open | close | tilde)) return 0;  // plain text, the common case
  return Bits(Any(at), Any(caret), Any(open), Any(close), Any(tilde));
}

#else

unsigned MarkupIn(const ShortString& s) {
  return MarkupInWords(s);
}

#endif

}  // namespace tv2bk
