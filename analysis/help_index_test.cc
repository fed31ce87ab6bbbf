#include "tv2bk/help_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tv2bk {
namespace {

// Diagnostics reported in random order, many at one place, come out of Finish as a stable sort
// by file, line and column would put them: equal places keep the order they were reported in.
TEST(HelpIndexTest, FinishSortsByPlaceKeepingTheReportOrder) {
  struct Reported {
    int file;
    uint64_t line;
    uint64_t column;
    std::string text;
  };
  std::mt19937 random(8);
  for (int round = 0; round < 20; ++round) {
    HelpIndex index;
    for (int f = 0; f < 3; ++f) index.AddFile("f" + std::to_string(f));
    std::vector<Reported> reported;
    const int count = static_cast<int>(random() % 2000);
    for (int i = 0; i < count; ++i) {
      reported.push_back({static_cast<int>(random() % 3), 1 + random() % 6, 1 + random() % 4,
                          "d" + std::to_string(i)});
      const Reported& r = reported.back();
      index.Report(r.file, r.line, r.column, Severity::kWarning, r.text);
    }
    std::stable_sort(reported.begin(), reported.end(), [](const Reported& a, const Reported& b) {
      return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
    });
    std::vector<std::string> expected;
    for (const Reported& r : reported) expected.push_back(r.text);
    std::vector<std::string> got;
    for (const Diagnostic& d : index.Finish()) got.push_back(d.text);
    ASSERT_EQ(got, expected) << "round " << round;
    EXPECT_EQ(index.Warnings(), count);
  }
}

}  // namespace
}  // namespace tv2bk
