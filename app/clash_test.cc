// SPDX-License-Identifier: MIT
#include "app/clash.h"

#include <gtest/gtest.h>

namespace tv2bk {
namespace {

// Volume 1 is fixed here, so two of these are one file when their indexes match; the row for
// another volume spells out its identity by hand.
constexpr OsFileIdentity File(uint64_t index) {
  return {OsFileKind::kRegular, true, 1, index};
}
constexpr OsFileIdentity Pipe(uint64_t index) {
  return {OsFileKind::kPipe, true, 1, index};
}
// Three equal devices still expect kNone: matching volume and index do not make a clash for
// kOther.
constexpr OsFileIdentity Device(uint64_t index) {
  return {OsFileKind::kOther, true, 1, index};
}
// Equal identities that are merely unknown must not count as one file, or a run would be refused
// without evidence.
constexpr OsFileIdentity kUnknown{};

TEST(FindClashTest, Table) {
  struct Row {
    const char* what;
    FileIdentities files;
    Clash clash;
  };
  // Each row lists input, output, console, then `output_shares_console`, which is false when left
  // out. Rows with several matches pin the order of the checks.
  const Row rows[] = {
      {"three files", {File(1), File(2), File(3)}, Clash::kNone},
      {"input as console", {File(1), File(2), File(1)}, Clash::kInputIsConsole},
      {"input as output", {File(1), File(1), File(3)}, Clash::kInputIsOutput},
      {"all three one file: the console first",
       {File(1), File(1), File(1)},
       Clash::kInputIsConsole},
      {"output as console, separate opens", {File(1), File(2), File(2)}, Clash::kOutputIsConsole},
      {"output as console, one open", {File(1), File(2), File(2), true}, Clash::kNone},
      {"one open does not excuse the input",
       {File(1), File(1), File(1), true},
       Clash::kInputIsConsole},
      {"one pipe as input and output", {Pipe(4), Pipe(4), File(3)}, Clash::kInputIsOutput},
      {"a pipe and a file of one index", {Pipe(4), File(4), File(3)}, Clash::kNone},
      {"one pipe as output and console", {File(1), Pipe(4), Pipe(4)}, Clash::kOutputIsConsole},
      {"one device everywhere", {Device(5), Device(5), Device(5)}, Clash::kNone},
      {"identities unknown", {kUnknown, kUnknown, kUnknown}, Clash::kNone},
      {"same index on another volume",
       {File(1), {OsFileKind::kRegular, true, 2, 1}, File(3)},
       Clash::kNone},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message; EXPECT_EQ lets the later rows still run.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FindClash(row.files), row.clash);
  }
}

}  // namespace
}  // namespace tv2bk
