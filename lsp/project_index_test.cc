// SPDX-License-Identifier: MIT
#include "lsp/project_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"

namespace tv2bk::lsp {
namespace {

using Lines = std::vector<std::string>;

// Each diagnostic as "FILE:LINE:COLUMN: error: TEXT [code]" and each note after it likewise; for
// ASCII files with CR LF line ends the client's position is the checker's line and column
// less one.
std::string Shown(const std::string& file, uint64_t line, uint64_t column, Severity severity,
                  const std::string& text, std::string_view code) {
  static const char* const kSeverities[] = {"error", "warning", "note"};
  std::string out = file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                    kSeverities[static_cast<int>(severity)] + ": " + text;
  if (!code.empty()) out += " [" + std::string(code) + "]";
  return out;
}

// What tv2bk-check says for the files, named in this order.
Lines CheckerSays(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
  HelpIndex index;
  for (size_t f = 0; f < names.size(); ++f) {
    index.AddFile(names[f]);
    FileScan scan(index, static_cast<int>(f));
    ScanText(scan, texts[f]);
  }
  Lines out;
  for (const Diagnostic& d : index.Finish()) {
    out.push_back(Shown(names[d.file], d.line, d.column, d.severity, d.text, RuleOf(d.code).id));
  }
  return out;
}

Lines IndexSays(const ProjectIndex& index) {
  Lines out;
  for (const int file : index.Files()) {
    for (const FileDiagnostic& d : index.Diagnose(file)) {
      out.push_back(Shown(std::string(index.Path(file)), d.range.start.line + 1,
                          d.range.start.character + 1, d.severity, d.message, d.code));
      for (const RelatedNote& note : d.notes) {
        out.push_back(Shown(std::string(index.Path(note.file)), note.range.start.line + 1,
                            note.range.start.character + 1, Severity::kNote, note.message, ""));
      }
    }
  }
  return out;
}

FileFacts FactsOf(const std::string& text) {
  return ScanFacts(SourceText::FromBytes(text, Encoding::kCp437), PositionUnit::kUtf16);
}

// Names that are defined, defined twice, referred to and not, with the hints a dangling
// reference gets (a topic line it repeats, a name close to it); lone tildes and long lines.
const char* const kLines[] = {":A", ":B:C", ":A:D", "~A~", "~B~ and ~D~", "~E~", "x ~ y",
                              ":E", "%Head", "plain", "~C~~A~", ":Index", "~index~",
                              ":Usage: Basics", "~Usage: Basics~", "~Indexes~"};

std::string RandomFile(std::mt19937& random) {
  std::string text;
  const int lines = static_cast<int>(random() % 5);
  for (int i = 0; i < lines; ++i) {
    text += kLines[random() % std::size(kLines)];
    if (random() % 10 == 0) text += std::string(250, 'w') + " ~A~";
    text += "\r\n";
  }
  return text;
}

// Random projects, then random replacements of one file's text: after each, every file's
// diagnostics equal the checker's for the whole project, and a file whose diagnostics changed
// was among those SetFacts named.
TEST(ProjectIndexTest, IncrementalDiagnosticsEqualTheCheckersWholeRun) {
  std::mt19937 random(22);
  for (int round = 0; round < 60; ++round) {
    const std::vector<std::string> names = {"a.tav", "b/c.tav", "b.tav", "z.tav"};
    std::vector<std::string> texts;
    ProjectIndex index;
    // Added in another order than the file order, which must not matter.
    for (const int f : {3, 0, 2, 1}) (void)index.AddFile(names[f]);
    for (const std::string& name : names) {
      texts.push_back(RandomFile(random));
      index.SetFacts(*index.FindFile(name), FactsOf(texts.back()));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    const auto checker = [&] {
      std::vector<std::string> in_order;
      for (const std::string& n : sorted) {
        in_order.push_back(texts[std::find(names.begin(), names.end(), n) - names.begin()]);
      }
      return CheckerSays(sorted, in_order);
    };
    ASSERT_EQ(IndexSays(index), checker()) << "round " << round;
    for (int step = 0; step < 8; ++step) {
      const size_t f = random() % names.size();
      std::vector<std::vector<FileDiagnostic>> before;
      for (const int id : index.Files()) before.push_back(index.Diagnose(id));
      texts[f] = RandomFile(random);
      const std::vector<int> affected = index.SetFacts(*index.FindFile(names[f]), FactsOf(texts[f]));
      ASSERT_EQ(IndexSays(index), checker()) << "round " << round << " step " << step;
      const std::vector<int> files = index.Files();
      for (size_t i = 0; i < files.size(); ++i) {
        if (std::find(affected.begin(), affected.end(), files[i]) != affected.end()) continue;
        EXPECT_EQ(index.Diagnose(files[i]), before[i]) << index.Path(files[i]) << " changed unnamed";
      }
    }
  }
}

TEST(ProjectIndexTest, RemovingAFileResolvesAgain) {
  ProjectIndex index;
  const int a = index.AddFile("a.tav");
  const int b = index.AddFile("b.tav");
  index.SetFacts(a, FactsOf(":X\r\n~Y~\r\n"));
  index.SetFacts(b, FactsOf(":Y\r\n:X\r\n"));
  ASSERT_EQ(index.Diagnose(a).size(), 0u);
  ASSERT_EQ(index.Diagnose(b).size(), 1u);  // X a second time, noted at a.tav
  EXPECT_EQ(index.Diagnose(b)[0].notes.at(0).file, a);
  const std::vector<int> affected = index.RemoveFile(b);
  EXPECT_EQ(affected, std::vector<int>{a});
  ASSERT_EQ(index.Diagnose(a).size(), 1u);
  EXPECT_EQ(index.Diagnose(a)[0].message, "reference \"Y\" names no topic \"Y\"");
  EXPECT_EQ(index.Diagnose(a)[0].range, (Range{{1, 0}, {1, 3}}));
  EXPECT_EQ(index.References("X").size(), 0u);
  EXPECT_EQ(index.References("Y").size(), 1u);
}

}  // namespace
}  // namespace tv2bk::lsp
