#include "strutil/byte_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tv2bk {
namespace {

// Every count a line can have, across each size of move.
TEST(ByteCopyTest, CopyShortCopiesExactlyTheCount) {
  constexpr int kRoom = 264;
  std::vector<uint8_t> from(kRoom);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i % 251 + 1);
  for (int count = 0; count <= 255; ++count) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> to(kRoom, 0xEE);
    CopyShort(to.data() + 3, from.data(), count);
    for (int i = 0; i < kRoom; ++i) {
      const bool inside = i >= 3 && i < 3 + count;
      ASSERT_EQ(to[i], inside ? from[i - 3] : 0xEE) << "byte " << i;
    }
  }
}

// Every count up to a few chunks and every place of the stop, with another stop later on and
// one right after the run: the copy ends at the first stop inside the run, and what it left
// before the stop is the source.
TEST(ByteCopyTest, CopyUntilStopsAtTheFirstStopInsideTheRun) {
  std::vector<uint8_t> source(100);
  for (size_t count = 0; count <= 70; ++count) {
    for (size_t at = 0; at <= count; ++at) {
      for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>('a' + i % 26);
      if (at < count) source[at] = '\r';
      if (at + 5 < count) source[at + 5] = '\r';
      source[count] = '\r';
      std::vector<uint8_t> to(100, 0);
      const size_t n = CopyUntil(to.data(), source.data(), count, '\r');
      ASSERT_EQ(n, at) << "count " << count << " at " << at;
      ASSERT_EQ(std::memcmp(to.data(), source.data(), n), 0) << "count " << count;
      for (size_t i = count; i < to.size(); ++i) ASSERT_EQ(to[i], 0) << "written past the count";
    }
  }
}

}  // namespace
}  // namespace tv2bk
