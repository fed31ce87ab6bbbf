// SPDX-License-Identifier: MIT
#include "tv2bk/diagnostic.h"

#include <array>

#include "analysis/wording.h"

namespace tv2bk {
namespace {

// Turns diagnostics into the text a user reads, and holds the fixed table of rules behind their
// codes. FormatDiagnostic joins the escaped file name, the place, the severity and the message,
// and the message gets its rule's id through RuleOf, which finds a row by the numeric value of the
// code. The escaping functions stand apart from that path: whoever builds a message escapes the
// input it quotes, since the text is appended here as it comes. All shared data is constant, so no
// call depends on an earlier one.
constexpr DiagnosticRule kNoRule{DiagnosticCode::kNone, "", "", ""};

// Rows stand in the order of the enum, because RuleOf computes the position from the code instead
// of searching. A new rule goes in at the place of its enum value; kNone has no row.
constexpr std::array kRules = {
    DiagnosticRule{DiagnosticCode::kDanglingReference, "dangling-reference",
                   "A reference names no topic of the project.",
                   "Correct the reference's text, or add a topic header that defines the name; "
                   "a note may show the topic line meant or the closest name."},
    DiagnosticRule{DiagnosticCode::kDuplicateTopic, "duplicate-topic",
                   "A topic name is defined a second time.",
                   R"(Rename one of the two topics; names compare after their encoding, so )"
                   R"(":File Menu" and ":File,Menu" collide.)"},
    DiagnosticRule{DiagnosticCode::kCutOff, "cut-off",
                   "The conversion pushes characters past column 255, where they are cut off.",
                   "Shorten the line or split it."},
    DiagnosticRule{DiagnosticCode::kLongLine, "long-line",
                   "A line of more than 255 characters goes on as a separate line.",
                   "Break the line before column 256."},
    DiagnosticRule{DiagnosticCode::kTabLoss, "tab-loss",
                   "A tab's expansion loses input at column 255.", "Use blanks, or fewer tabs."},
    DiagnosticRule{DiagnosticCode::kLoneTilde, "lone-tilde",
                   R"(A "~" opens no reference and stays in the output as a "~".)",
                   R"(Add its partner to make a reference. Where a tilde is meant, the output )"
                   R"(holds what the line holds: a lone "~" stays "~", and "~~" stays "~~".)"},
    DiagnosticRule{DiagnosticCode::kLoneLf, "lone-lf",
                   "A line feed without a carriage return does not end a line.",
                   "Remove the line feed, or make it a CR LF line end (--fix does)."},
    DiagnosticRule{DiagnosticCode::kCutReference, "cut-reference",
                   "The cut at column 255 damages a reference.",
                   "Break the line before the reference, or shorten the text before it."},
    DiagnosticRule{DiagnosticCode::kContinuationHeader, "continuation-header",
                   "The rest of a long line becomes a topic header or a heading.",
                   "Break the line so that the \":\" or \"%\" is not its 256th character, or "
                   "start the header on a line of its own."},
    DiagnosticRule{DiagnosticCode::kLfLineEnds, "lf-line-ends",
                   "The file has LF line ends, so it converts as one line.",
                   "Save the file with CR LF line ends; --fix rewrites them."},
    DiagnosticRule{DiagnosticCode::kByteOrderMark, "byte-order-mark",
                   "The file starts with a UTF-8 byte order mark, which converts as text.",
                   "Save the file without the byte order mark; --fix removes it."},
    DiagnosticRule{DiagnosticCode::kUtf16, "utf-16",
                   "The file is UTF-16, which the conversion reads as 8-bit bytes.",
                   "Save the file in an 8-bit encoding (code page 437)."},
    DiagnosticRule{DiagnosticCode::kEmptyTopicName, "empty-topic-name",
                   "A topic line defines an empty name.",
                   "Give each name of the line a text: \":\", \":a::b\" and \":c:\" each "
                   "define an empty name."},
    DiagnosticRule{DiagnosticCode::kSameFile, "same-file",
                   "A file is named twice, under one name or two; it is checked once.",
                   "Name each file of the project once."},
};
// Ties the table's size to the value of kSameFile, so a missing or extra row stops the build. A
// code added after kSameFile has to take its place here.
static_assert(static_cast<size_t>(DiagnosticCode::kSameFile) == kRules.size());
constexpr bool InEnumOrder() {
  for (size_t i = 0; i < kRules.size(); ++i) {
    // Row 0 must hold the code with value 1, the same offset that RuleOf subtracts.
    if (static_cast<size_t>(kRules[i].code) != i + 1) return false;
  }
  return true;
}
static_assert(InEnumOrder());

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr unsigned char kNibbleMask = 0x0F;

// The byte must come in unsigned, so that the shift gives an index from 0 to 15. For 0xF7 the
// halves are 15 and 7, which append \xF7.
void AppendHex(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHexDigits[c >> kNibbleBits];
  out += kHexDigits[c & kNibbleMask];
}

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      // Leaves the switch so that the return below also ends the function for a value outside the
      // enum.
      break;
  }
  return "note";
}

std::string EscapeText(std::string_view bytes) {
  std::string out;
  // Room for text that needs no escapes; an escaped byte takes two or four characters, so the
  // string may still grow.
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable || c >= kDelete) {
      AppendHex(out, c);
    } else if (c == '"' || c == '\\') {
      // The backslash is escaped as well as the quote, so a \x in the result always comes from
      // AppendHex and not from the input.
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

// Quotes inside the text come out escaped, so the first bare quote after the opening one ends it:
// a"b becomes "a\"b".
std::string QuoteText(std::string_view bytes) {
  // Appended, not '"' + text: g++ 12 at -O3 takes that insertion at the front for an
  // overlapping copy (-Wrestrict), a false positive.
  std::string quoted(1, '"');
  quoted += EscapeText(bytes);
  quoted += '"';
  return quoted;
}

// Unlike EscapeText, this keeps quotes, backslashes and bytes from 0x80 up, so paths and UTF-8
// names stay readable. Control bytes are still escaped, so a line feed in a name cannot split the
// output line.
std::string EscapeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control byte
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable || c == kDelete) {
      AppendHex(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// The span views the constant table, so it stays valid for the whole run.
std::span<const DiagnosticRule> DiagnosticRules() {
  return kRules;
}

const DiagnosticRule& RuleOf(DiagnosticCode code) {
  // kNone has no row to index. Any other code must be one of the table's, as the index below is
  // not checked: value 1 reads row 0.
  if (code == DiagnosticCode::kNone) return kNoRule;
  return kRules[static_cast<size_t>(code) - 1];
}

namespace {

void AppendTextWithCode(std::string& out, const Diagnostic& diagnostic) {
  out += diagnostic.text;
  // Without a code the message ends here, with no empty brackets after it.
  if (diagnostic.code == DiagnosticCode::kNone) return;
  out += " [";
  out += RuleOf(diagnostic.code).id;
  out += ']';
}

}  // namespace

std::string TextWithCode(const Diagnostic& diagnostic) {
  std::string out;
  AppendTextWithCode(out, diagnostic);
  return out;
}

std::string FormatDiagnostic(std::string_view file_name, const Diagnostic& diagnostic) {
  std::string out = EscapeFileName(file_name);
  out += ':';
  out += std::to_string(diagnostic.line);
  out += ':';
  out += std::to_string(diagnostic.column);
  out += ": ";
  out += SeverityName(diagnostic.severity);
  out += ": ";
  AppendTextWithCode(out, diagnostic);
  return out;
}

std::string FormatSummary(int errors, int warnings, int files, int unreadable) {
  std::string not_read = Count(unreadable, "file", "files") + " could not be read";
  // With no file read, "no problems in 0 files" would sound like success, so only the failure is
  // told.
  if (files == 0 && unreadable > 0) return not_read;
  const std::string in = " in " + Count(files, "file", "files");
  // Once either count is above zero both are written, as in "2 errors, 0 warnings in 3 files".
  std::string out = errors == 0 && warnings == 0 ? "no problems" + in
                                                 : Count(errors, "error", "errors") + ", " +
                                                       Count(warnings, "warning", "warnings") + in;
  if (unreadable > 0) out += "; " + not_read;
  return out;
}

}  // namespace tv2bk
