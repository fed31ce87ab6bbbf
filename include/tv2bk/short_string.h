// SPDX-License-Identifier: MIT
// ShortString: a bounded string of at most 255 one-byte characters, held by value (256 bytes,
// never on the heap). Every operation is total: positions and counts outside the string are
// clamped and whatever exceeds the capacity is cut off the end, silently.
#ifndef TV2BK_SHORT_STRING_H_
#define TV2BK_SHORT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv2bk {

// The greatest number of characters any ShortString can hold.
inline constexpr int kShortStringCapacity = 255;
// The capacity the tools read a help source with (TextFileReadLine's): a line of the input
// comes in pieces of at most this many bytes, a longer one going on in the next piece.
inline constexpr uint8_t kLineCapacity = kShortStringCapacity;

// A length byte followed by 255 characters. Positions count from 1; a zero byte is an
// ordinary character. The bytes past `length` carry no meaning and are never read as text.
struct ShortString {
  uint8_t length = 0;
  uint8_t chars[kShortStringCapacity];

  // The first 255 bytes of `text`; the rest is cut. Usable for constants at compile time.
  static constexpr ShortString From(std::string_view text) {
    ShortString result{};
    constexpr size_t kCapacity = kShortStringCapacity;
    const size_t n = text.size() < kCapacity ? text.size() : kCapacity;
    for (size_t i = 0; i < n; ++i) result.chars[i] = static_cast<uint8_t>(text[i]);
    result.length = static_cast<uint8_t>(n);
    return result;
  }

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(chars), length);
  }
  // Character at 1-based position `pos`; the caller keeps 1 <= pos <= length.
  uint8_t& At(int pos) { return chars[pos - 1]; }
  uint8_t At(int pos) const { return chars[pos - 1]; }
};

// Dest becomes the first min(length(Source), capacity) characters of Source.
void AssignBounded(ShortString& dest, const ShortString& source, uint8_t capacity);

// Left followed by as much of Right as fits in 255 characters; Left is never cut.
ShortString JoinBounded(const ShortString& left, const ShortString& right);

// At most `count` characters of S from `index` on. A count below 0 counts as 0; an index
// below 1 counts as 1 without reducing the count; an index past the end gives the empty string.
ShortString CopySub(const ShortString& s, int16_t index, int16_t count);

// Removes up to `count` characters from `index` on. An index below 1 starts the deletion at 1
// and reduces the count by 1 - index; a count left at 0 or less, or an index past the end,
// changes nothing; a deletion reaching the end keeps only the first index - 1 characters.
void DeleteAt(ShortString& s, int16_t index, int16_t count);

// Inserts Source before position `index`, clamped to 1..length(S) + 1, and keeps at most
// `capacity` characters: what is lost comes off the end. A clamped position past the capacity
// (appending to a full string) changes nothing. S may be Source itself.
void InsertAt(const ShortString& source, ShortString& s, uint8_t capacity, int16_t index);

// The first position at which the whole of Pattern occurs in S; 0 if none or if Pattern is
// empty.
uint8_t FindSub(const ShortString& pattern, const ShortString& s);

}  // namespace tv2bk

#endif  // TV2BK_SHORT_STRING_H_
