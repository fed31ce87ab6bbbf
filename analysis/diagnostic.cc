#include "tv2bk/diagnostic.h"

#include "analysis/wording.h"

namespace tv2bk {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr unsigned char kNibbleMask = 0x0F;

void AppendHex(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHexDigits[c >> kNibbleBits];
  out += kHexDigits[c & kNibbleMask];
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  return "note";
}

}  // namespace

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable || c >= kDelete) {
      AppendHex(out, c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string QuoteText(std::string_view bytes) {
  return "\"" + EscapeText(bytes) + "\"";
}

std::string EscapeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable || c == kDelete) {
      AppendHex(out, c);
    } else {
      out += ch;
    }
  }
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
  out += diagnostic.text;
  return out;
}

std::string FormatSummary(int errors, int warnings, int files) {
  const std::string in = " in " + Count(files, "file", "files");
  if (errors == 0 && warnings == 0) return "no problems" + in;
  return Count(errors, "error", "errors") + ", " + Count(warnings, "warning", "warnings") + in;
}

}  // namespace tv2bk
