// SPDX-License-Identifier: MIT
#include "lsp/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tv2bk::lsp {
namespace {

constexpr PositionUnit kUnit = PositionUnit::kUtf8;

// A project of one file, "a.tav", holding `bytes`.
struct OneFile {
  explicit OneFile(std::string bytes)
      : text(SourceText::FromBytes(std::move(bytes), Encoding::kCp437)) {
    file = index.AddFile("a.tav");
    index.SetFacts(file, ScanFacts(text, kUnit));
  }
  // The edit fixes' titles, each with the file's bytes after its edits.
  std::vector<std::pair<std::string, std::string>> EditFixes(QuickFixOptions options) const {
    const std::vector<FileDiagnostic> diagnostics = index.Diagnose(file);
    const Range all{{0, 0}, text.PositionOfSaved(text.saved().size(), kUnit)};
    std::vector<std::pair<std::string, std::string>> out;
    for (const QuickFix& fix : QuickFixes(index, file, text, diagnostics, all, kUnit, options)) {
      if (fix.kind != QuickFix::Kind::kEdit) continue;
      std::string bytes = text.saved();
      // From the last edit back, so that the offsets of the others still hold.
      std::for_each(fix.edits.rbegin(), fix.edits.rend(), [&](const Edit& e) {
        const size_t from = text.SavedOfPosition(e.range.start, kUnit);
        bytes.replace(from, text.SavedOfPosition(e.range.end, kUnit) - from, e.bytes);
      });
      out.emplace_back(fix.title, bytes);
    }
    return out;
  }
  ProjectIndex index;
  SourceText text;
  int file;
};

using Fixes = std::vector<std::pair<std::string, std::string>>;

// Line ends and a byte order mark get the checker's own fix only when asked for (the server
// gives advice instead, which an editor's buffer can follow).
TEST(QuickFixes, ByteFixesAreTheCheckersOwn) {
  const OneFile lf(":Start\nSee ~Start~.\n");
  EXPECT_EQ(lf.EditFixes({}), Fixes{});
  EXPECT_EQ(lf.EditFixes({.byte_fixes = true}),
            (Fixes{{"Rewrite the line ends as CR LF", ":Start\r\nSee ~Start~.\r\n"}}));
  const OneFile lone(":Start\r\none\ntwo\r\n");
  EXPECT_EQ(lone.EditFixes({.byte_fixes = true}),
            (Fixes{{"Rewrite the line ends as CR LF", ":Start\r\none\r\ntwo\r\n"}}));
  const OneFile bom("\xEF\xBB\xBF:Start\r\n");
  EXPECT_EQ(bom.EditFixes({.byte_fixes = true}),
            (Fixes{{"Remove the byte order mark", ":Start\r\n"}}));
}

// "a.tav" refers to the topic of "b.tav".
struct TwoFiles {
  TwoFiles() {
    const int file = a.index.AddFile("b.tav");
    a.index.SetFacts(file, ScanFacts(b, kUnit));
  }
  RenamePlan Rename(const Position& p, std::string_view typed) const {
    return PlanRename(a.index, a.file, p, typed, Encoding::kCp437, kUnit,
                      [this](int f) { return f == a.file ? a.text : b; });
  }
  OneFile a{":Start\r\nSee ~Other~.\r\n"};
  SourceText b = SourceText::FromBytes(":Other\r\n", Encoding::kCp437);
};
constexpr Position kOnReference{1, 6};

// A rename is refused in the server's words.
TEST(PlanRename, RefusesInTheServersWords) {
  const TwoFiles files;
  struct Case {
    Position at;
    std::string typed;
    std::string refused;
  };
  for (const Case& c : std::vector<Case>{
           {kOnReference, "Start", "a topic \"Start\" exists already"},
           {kOnReference, "a:b", "a topic name cannot hold \":\""},
           {kOnReference, "\xE2\x82\xAC", "the new name has characters cp437 cannot hold"},
           {kOnReference, "", "the new name is empty or too long"},
           {kOnReference, std::string(300, 'x'), "the new name is empty or too long"},
           {{1, 1}, "X", "only a topic name or a reference can be renamed"}}) {
    EXPECT_EQ(files.Rename(c.at, c.typed).refused, c.refused) << c.typed;
  }
}

// A rename gives the edits of every file that defines the topic or refers to it.
TEST(PlanRename, EditsEveryFile) {
  const RenamePlan plan = TwoFiles().Rename(kOnReference, "Far Side");
  ASSERT_EQ(plan.refused, "");
  ASSERT_EQ(plan.files.size(), 2U);
  EXPECT_EQ(plan.files[0].edits.size(), 1U);
  EXPECT_EQ(plan.files[0].edits[0].range, (Range{{1, 5}, {1, 10}}));
  EXPECT_EQ(plan.files[1].edits[0].range, (Range{{0, 1}, {0, 6}}));
  EXPECT_EQ(plan.files[1].edits[0].bytes, "Far Side");
}

// A rename that would take a line past the limit, or have its converted line cut, is refused;
// one that stays within it is not.
TEST(PlanRename, RefusesALineThatWouldPassTheLimit) {
  const OneFile a(":Other\r\n" + std::string(240, 'x') + " ~Other~\r\n");  // 248 bytes
  const auto text_of = [&](int) { return a.text; };
  for (const auto& [typed, refused] : std::vector<std::pair<std::string, std::string>>{
           {"OtherName", ""},  // 252 bytes, converted as long
           // 253 bytes, but a name with a blank converts with its encoded name beside it
           {"Other Name", "line 2 would be cut at 255 characters"},
           {"A Longer Name", "line 2 would pass 255 characters and split"}}) {
    EXPECT_EQ(PlanRename(a.index, a.file, {0, 2}, typed, Encoding::kCp437, kUnit, text_of).refused,
              refused)
        << typed;
  }
}

}  // namespace
}  // namespace tv2bk::lsp
