// SPDX-License-Identifier: MIT
#include "strutil/byte_find.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tv2bk {
namespace {

constexpr uint8_t kWanted = '~';
constexpr uint8_t kWith = 0xF3;

// Every length up to three chunks and a half, with the wanted byte nowhere, at one place, or at
// two, each search from every start, against a byte-by-byte answer. The bytes past the length
// hold the wanted byte too: neither function may look at them.
TEST(ByteFindTest, AgreesWithByteByByteAnswers) {
  for (int length = 0; length <= 56; ++length) {
    for (int first = -1; first < length; ++first) {
      for (const int second : {-1, first + 1, length - 1}) {
        std::vector<uint8_t> bytes(length + 16, kWanted);
        for (int i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
        if (first >= 0) bytes[first] = kWanted;
        if (second > first && second < length) bytes[second] = kWanted;
        for (int from = 0; from <= length; ++from) {
          int want = -1;
          for (int i = from; i < length && want < 0; ++i) want = bytes[i] == kWanted ? i : -1;
          EXPECT_EQ(FindByteFrom(bytes.data(), length, kWanted, from), want)
              << length << " bytes, from " << from;
        }
        std::vector<uint8_t> replaced = bytes;
        bool any = false;
        for (int i = 0; i < length; ++i) {
          if (replaced[i] == kWanted) {
            replaced[i] = kWith;
            any = true;
          }
        }
        EXPECT_EQ(ReplaceEveryByte(bytes.data(), length, kWanted, kWith), any) << length;
        EXPECT_EQ(bytes, replaced) << length << " bytes, at " << first << " and " << second;
      }
    }
  }
}

// The bits of every length up to a mask's whole width, with the wanted byte at the ends of each
// chunk and word, everywhere, or nowhere, taken out one by one, against the places byte by byte.
// The bytes past the length hold the wanted byte too, and the mask starts out full.
TEST(ByteFindTest, MaskHoldsEveryPlaceInOrder) {
  for (int length = 0; length <= kByteMaskBits; ++length) {
    for (const int period : {0, 1, 15, 16, 63, 64, 65}) {
      std::vector<uint8_t> bytes(length + 16, kWanted);
      std::vector<int> places;
      for (int i = 0; i < length; ++i) {
        const bool wanted = period != 0 && (i % period == 0 || i % 64 == 63 || i == length - 1);
        bytes[i] = wanted ? kWanted : static_cast<uint8_t>('a' + i % 26);
        if (wanted) places.push_back(i);
      }
      // Read up to the length only, or past it as far as the bytes go.
      for (const int readable : {0, length + 16}) {
        ByteMask mask;
        for (uint64_t& word : mask) word = ~uint64_t{0};
        MaskOfByte(bytes.data(), length, kWanted, mask, readable);
        std::vector<int> taken;
        int word = 0;
        const int last = LastMaskWord(length);
        for (int at = TakeLowestBit(mask, word, last); at >= 0;
             at = TakeLowestBit(mask, word, last)) {
          taken.push_back(at);
        }
        EXPECT_EQ(taken, places) << length << " bytes, every " << period << ", " << readable;
        EXPECT_EQ(TakeLowestBit(mask, word, last), -1) << length;
      }
    }
  }
}

}  // namespace
}  // namespace tv2bk
