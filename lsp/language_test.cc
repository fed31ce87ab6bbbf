// SPDX-License-Identifier: MIT
#include "lsp/language.h"

#include <gtest/gtest.h>

#include <string>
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
      for (auto e = fix.edits.rbegin(); e != fix.edits.rend(); ++e) {
        const size_t from = text.SavedOfPosition(e->range.start, kUnit);
        bytes.replace(from, text.SavedOfPosition(e->range.end, kUnit) - from, e->bytes);
      }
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

// A rename is refused in the server's words, or gives every file's edits.
TEST(PlanRename, RefusesOrEditsEveryFile) {
  OneFile a(":Start\r\nSee ~Other~.\r\n");
  const SourceText b = SourceText::FromBytes(":Other\r\n", Encoding::kCp437);
  const int other = a.index.AddFile("b.tav");
  a.index.SetFacts(other, ScanFacts(b, kUnit));
  const auto text_of = [&](int f) { return f == a.file ? a.text : b; };
  const Position on_reference{1, 6};
  struct Case {
    std::string typed;
    std::string refused;
  };
  for (const Case& c :
       std::vector<Case>{{"Start", "a topic \"Start\" exists already"},
                         {"a:b", "a topic name cannot hold \":\""},
                         {"\xE2\x82\xAC", "the new name has characters cp437 cannot hold"},
                         {"", "the new name is empty or too long"},
                         {std::string(300, 'x'), "the new name is empty or too long"}}) {
    EXPECT_EQ(PlanRename(a.index, a.file, on_reference, c.typed, Encoding::kCp437, kUnit, text_of)
                  .refused,
              c.refused)
        << c.typed;
  }
  EXPECT_EQ(PlanRename(a.index, a.file, {1, 1}, "X", Encoding::kCp437, kUnit, text_of).refused,
            "only a topic name or a reference can be renamed");
  const RenamePlan plan =
      PlanRename(a.index, a.file, on_reference, "Far Side", Encoding::kCp437, kUnit, text_of);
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
