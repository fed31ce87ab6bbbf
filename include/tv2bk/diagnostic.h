// SPDX-License-Identifier: MIT
// Diagnostics as compilers write them, "FILE:LINE:COLUMN: error: TEXT [code]", the summary line,
// and the table of diagnostic codes with their descriptions. Every byte that comes from a help
// source is escaped, so a diagnostic is plain ASCII and nothing from a file reaches a terminal raw.
#ifndef TV2BK_DIAGNOSTIC_H_
#define TV2BK_DIAGNOSTIC_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv2bk {

enum class Severity : uint8_t { kError, kWarning, kNote };

// "error", "warning" or "note", as the diagnostics and their JSON and SARIF forms name them.
const char* SeverityName(Severity severity);

// What a diagnostic is about; kNone for notes, which carry no code.
enum class DiagnosticCode : uint8_t {
  kNone,
  kDanglingReference,
  kDuplicateTopic,
  kCutOff,
  kLongLine,
  kTabLoss,
  kLoneTilde,
  kLoneLf,
  kCutReference,
  kContinuationHeader,
  kLfLineEnds,
  kByteOrderMark,
  kUtf16,
  kEmptyTopicName,
  kSameFile,
};

// One code as tools show it: the name in brackets after a diagnostic, a one-line description
// and the advice of what to do about it (the manual page and SARIF's rules say the same).
struct DiagnosticRule {
  DiagnosticCode code;
  std::string_view id;
  std::string_view description;
  std::string_view help;
};

// Every code but kNone, in the order of the enumeration.
std::span<const DiagnosticRule> DiagnosticRules();
const DiagnosticRule& RuleOf(DiagnosticCode code);  // kNone has an empty id

// An edit over the file's bytes as read: `length` bytes from `offset` become `replacement`.
struct Fix {
  uint64_t offset;
  uint64_t length;
  std::string replacement;
};

// A column or offset that is not known (standard input from a pipe, or past 2 GiB).
inline constexpr uint64_t kUnknownPosition = ~uint64_t{0};

struct Diagnostic {
  // The small fields together, ahead of the wide ones, so that none is padded to 8 bytes: a
  // large project keeps hundreds of thousands of these until the end.
  int file = 0;  // the number HelpIndex::AddFile gave
  Severity severity = Severity::kNote;
  DiagnosticCode code = DiagnosticCode::kNone;
  uint64_t line = 1;    // 1-based input line
  uint64_t column = 1;  // 1-based byte column of the input line
  std::string text;     // plain ASCII, bytes from the source already escaped; no code
  uint64_t end_column = kUnknownPosition;  // one past the construct, when it is known
  uint64_t offset = kUnknownPosition;      // of the column in the file's bytes
  std::vector<Fix> fixes;                  // in increasing offset order, never overlapping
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

// "FILE:LINE:COLUMN: error: TEXT [code]" without a line end, FILE written by EscapeFileName;
// a note has no code.
std::string FormatDiagnostic(std::string_view file_name, const Diagnostic& diagnostic);

// TEXT followed by " [code]" when the diagnostic has a code.
std::string TextWithCode(const Diagnostic& diagnostic);

// "2 errors, 1 warning in 3 files", or "no problems in 3 files", followed by
// "; 1 file could not be read" when some could not; with every file unreadable, only that.
std::string FormatSummary(int errors, int warnings, int files, int unreadable = 0);

}  // namespace tv2bk

#endif  // TV2BK_DIAGNOSTIC_H_
