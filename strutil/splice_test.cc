#include "strutil/splice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_strings.h"

namespace tv2bk {
namespace {

// InsertAt covers the splices that remove nothing; these replace characters, as the one-character
// fast path of ReplaceAll does with the whole rest of a line.
TEST(SpliceTest, ReplacesCharactersAndCutsAtTheCapacity) {
  struct Row {
    std::string s;
    int head, removed;
    std::string bytes;
    int capacity;
    std::string expected;
    int kept;
  };
  const std::vector<Row> rows = {
      {"abcdef", 2, 2, "XY", 255, "abXYef", 2},
      {"abcdef", 2, 3, "X", 255, "abXf", 1},
      {"abcdef", 2, 1, "XYZ", 255, "abXYZdef", 3},
      {"abcdef", 0, 6, "", 255, "", 0},
      {"abcdef", 6, 0, "XY", 255, "abcdefXY", 2},
      // What passes the capacity comes off the end: the old tail first, then the new bytes.
      {"abcdef", 2, 1, "XYZ", 7, "abXYZde", 3},
      {"abcdef", 2, 1, "XYZ", 4, "abXY", 2},
      {Rep(255, 'a'), 10, 1, "XY", 255, Rep(10, 'a') + "XY" + Rep(243, 'a'), 2},
      {Rep(200, 'a'), 100, 100, Rep(300, 'X'), 255, Rep(100, 'a') + Rep(155, 'X'), 155},
      // At the capacity itself nothing more fits.
      {"abc", 3, 0, "XY", 3, "abc", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("s=" + row.s + " head=" + std::to_string(row.head) +
                 " removed=" + std::to_string(row.removed) + " bytes=" + row.bytes);
    ShortString s = S(row.s);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    EXPECT_EQ(SpliceBounded(s, row.head, row.removed, bytes, static_cast<int>(row.bytes.size()),
                            row.capacity),
              row.kept);
    EXPECT_EQ(Str(s), row.expected);
  }
}

}  // namespace
}  // namespace tv2bk
