// SPDX-License-Identifier: MIT
#include "tv2bk/topic_hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tv2bk {
namespace {

// The edit distance by the whole table, as the definition states it.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Random names over a small alphabet, so that many are close to each other: the hint is the
// one name close to the target, by the definition checked against every name, or none. The
// budget is lifted, so the index must find every close name.
TEST(TopicHintsTest, FindsTheOneCloseNameAsAFullSearchDoes) {
  std::mt19937 random(31);
  const std::string alphabet = "abcAB";
  int hints = 0;
  for (int round = 0; round < 200; ++round) {
    TopicHints index(~size_t{0});
    std::vector<std::string> names;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int length = 2 + static_cast<int>(random() % 8);
      for (int k = 0; k < length; ++k) name += alphabet[random() % alphabet.size()];
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      const std::string_view view = names.back();
      index.AddTopicLine({0, names.size(), 1, 0}, view, {&view, 1});
    }
    for (int t = 0; t < 50; ++t) {
      std::string target = names[random() % names.size()];
      // A few edits of a name: deletions, insertions, substitutions, a changed case.
      for (int e = static_cast<int>(random() % 4); e > 0 && !target.empty(); --e) {
        const size_t at = random() % target.size();
        switch (random() % 3) {
          case 0:
            target.erase(at, 1);
            break;
          case 1:
            target.insert(at, 1, alphabet[random() % alphabet.size()]);
            break;
          default:
            target[at] = alphabet[random() % alphabet.size()];
        }
      }
      if (target.empty() || std::find(names.begin(), names.end(), target) != names.end()) {
        continue;
      }
      std::vector<size_t> close;
      for (size_t i = 0; i < names.size(); ++i) {
        if (Lower(names[i]) == Lower(target) ||
            (names[i].size() >= 5 && Distance(names[i], target) <= 2)) {
          close.push_back(i);
        }
      }
      const TopicHint hint = index.Find(target, target);
      if (close.size() == 1) {
        ++hints;
        EXPECT_EQ(hint.kind, TopicHint::Kind::kClosest) << target;
        EXPECT_EQ(hint.at.line, close[0] + 1) << target;
        EXPECT_EQ(hint.message, "did you mean \"" + names[close[0]] + "\"?");
        EXPECT_EQ(hint.replacement, names[close[0]]);
      } else {
        EXPECT_EQ(hint.kind, TopicHint::Kind::kNone) << target << ", " << close.size();
      }
    }
  }
  EXPECT_GT(hints, 500);  // the rounds exercise the hint, not only its absence
}

// A topic line whose text a reference repeats is named with what it defines; a bounded search
// that meets more candidates than its budget gives no hint.
TEST(TopicHintsTest, TopicLineAndBudget) {
  TopicHints index(2);
  const std::string_view names[] = {"Usage", "_Basics", "More"};
  index.AddTopicLine({1, 4, 1, 30}, "Usage: Basics:More", names);
  const TopicHint line = index.Find("Usage: Basics:More", "Usage\xF7_Basics\xF7More");
  EXPECT_EQ(line.kind, TopicHint::Kind::kTopicLine);
  EXPECT_EQ(line.at.file, 1);
  EXPECT_EQ(line.at.offset, 30U);
  EXPECT_EQ(line.message,
            "topic line \":Usage: Basics:More\" defines \"Usage\", \"_Basics\" and \"More\"; a "
            "\":\" in a reference becomes \\xF7");
  // "@" is a blank to the rules, in the reference as in the topic line.
  EXPECT_EQ(index.Find("Usage:@Basics:More", "x").kind, TopicHint::Kind::kTopicLine);

  // Four names share the first part of "Abcdef"; only one is close.
  TopicHints wide;
  for (const std::string_view name : {"Abqq01", "Abcdeg", "Abqq02", "Abqq03"}) {
    index.AddTopicLine({0, 1, 1, 0}, name, {&name, 1});
    wide.AddTopicLine({0, 1, 1, 0}, name, {&name, 1});
  }
  EXPECT_EQ(index.Find("Abcdef", "Abcdef").kind, TopicHint::Kind::kNone);
  EXPECT_EQ(wide.Find("Abcdef", "Abcdef").message, "did you mean \"Abcdeg\"?");
  // The source text is shown, and given as the fix where it converts to the name.
  wide.AddTopicLine({0, 1, 1, 0}, "Usage: Basics", {names, 2});
  EXPECT_EQ(wide.Find("_Basic", "_Basic").message, "did you mean \" Basics\"?");
  EXPECT_EQ(wide.Find("_Basic", "_Basic").replacement, " Basics");
}

}  // namespace
}  // namespace tv2bk
