// SPDX-License-Identifier: MIT
// Diagnostics as compilers write them, "FILE:LINE:COLUMN: error: TEXT", and the summary line.
// Every byte that comes from a help source is escaped, so a diagnostic is plain ASCII and
// nothing from a file reaches a terminal raw.
#ifndef TV2BK_DIAGNOSTIC_H_
#define TV2BK_DIAGNOSTIC_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tv2bk {

enum class Severity : uint8_t { kError, kWarning, kNote };

struct Diagnostic {
  int file;         // the number HelpIndex::AddFile gave
  uint64_t line;    // 1-based input line
  uint64_t column;  // 1-based byte column of the input line
  Severity severity;
  std::string text;  // plain ASCII, bytes from the source already escaped
};

// Plain printable ASCII: the bytes from kFirstPrintable up to, not including, kDelete.
inline constexpr uint8_t kFirstPrintable = 0x20;
inline constexpr uint8_t kDelete = 0x7F;

// `bytes` with those below 20h, 7Fh and those from 80h written \xHH (upper-case hex), and `"`
// and `\` written \" and \\.
std::string EscapeText(std::string_view bytes);
// `bytes` by EscapeText in double quotes: how a diagnostic or a message shows a name or a text.
std::string QuoteText(std::string_view bytes);

// A file name as diagnostics and messages show it: its control bytes (below 20h, and 7Fh) are
// written \xHH as in EscapeText, so none reaches a terminal raw; others are kept, so that an
// editor still finds the file.
std::string EscapeFileName(std::string_view name);

// "FILE:LINE:COLUMN: error: TEXT" without a line end, FILE written by EscapeFileName.
std::string FormatDiagnostic(std::string_view file_name, const Diagnostic& diagnostic);

// "2 errors, 1 warning in 3 files", or "no problems in 3 files".
std::string FormatSummary(int errors, int warnings, int files);

}  // namespace tv2bk

#endif  // TV2BK_DIAGNOSTIC_H_
