#include "app/command_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace tv2bk {
namespace {

TEST(SplitCommandTailTest, Table) {
  struct Row {
    std::string tail;
    int count;
    std::string first;
    std::string second;
    bool help = false;
    bool version = false;
  };
  const Row rows[] = {
      // No word at all.
      {"", 0, "", ""},
      {" \t\r\n", 0, "", ""},
      // Words are runs of bytes above 32; every byte from 0 to 32 separates.
      {" in.tav out.hlp", 2, "in.tav", "out.hlp"},
      {"\tin.tav\t\tout.hlp  ", 2, "in.tav", "out.hlp"},
      {std::string("a\0b", 3), 2, "a", "b"},
      {"a\x1f"
       "b",
       2, "a", "b"},
      {"only", 1, "only", ""},
      // A third and further words are counted but not kept.
      {"a b c d", 4, "a", "b"},
      // Quotes are ordinary characters, and a blank inside them still splits.
      {"\"my file.tav\" out", 3, "\"my", "file.tav\""},
      {"'x' \"y\"", 2, "'x'", "\"y\""},
      // Bytes above 127 belong to words.
      {"\xe9t\xe9 \xff", 2, "\xe9t\xe9", "\xff"},
      // Options anywhere before the first --, which ends them and is no file name.
      {"--help", 0, "", "", true},
      {"a --version b", 2, "a", "b", false, true},
      {"-- --help --", 2, "--help", "--"},
      {"a -- b -- c", 4, "a", "b"},
      {"--", 0, "", ""},
      {"-h -help ---help --HELP", 4, "-h", "-help"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.tail));
    const CommandArguments args = SplitCommandTail(row.tail);
    EXPECT_EQ(args.count, row.count);
    EXPECT_EQ(std::string(args.first), row.first);
    EXPECT_EQ(std::string(args.second), row.second);
    EXPECT_EQ(args.help, row.help);
    EXPECT_EQ(args.version, row.version);
  }
}

TEST(SkipProgramNameTest, Table) {
  struct Row {
    std::string line;
    std::string tail;
  };
  const Row rows[] = {
      {"tv2bk.exe in out", " in out"},
      {"tv2bk.exe\tin", "\tin"},
      {"\"C:\\Program Files\\tv2bk.exe\" in out", " in out"},
      {"\"C:\\My Tools\\tv2bk.exe\"in", "in"},  // the closing quote ends the name
      {"tv2bk.exe", ""},
      {"\"unclosed name", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(std::string(SkipProgramName(row.line)), row.tail);
  }
}

}  // namespace
}  // namespace tv2bk
