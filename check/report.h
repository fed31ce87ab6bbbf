// SPDX-License-Identifier: MIT
// The diagnostics of one run in the form asked for: compiler lines, one JSON array, or a SARIF
// 2.1.0 log. Diagnostics come in their sorted order, each note right after its diagnostic; the
// text goes to the sink in pieces, one result at a time. Every byte written is ASCII or UTF-8.
#ifndef TV2BK_CHECK_REPORT_H_
#define TV2BK_CHECK_REPORT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tv2bk/diagnostic.h"

namespace tv2bk {

enum class ReportFormat : uint8_t { kGcc, kJson, kSarif };

// The format an option value names ("gcc", "json", "sarif"); false for any other.
bool ParseReportFormat(std::string_view value, ReportFormat& format);

// `text` as a JSON string, quotes included: `"` and `\` escaped, control bytes \uXXXX, and each
// byte from 80h the character of the same number (U+0080 to U+00FF), so that the bytes come
// back one for one.
std::string JsonBytes(std::string_view text);

// A file name as a relative or file URI reference: "/" between folders ("\" too on Windows),
// every byte but letters, digits and -._~/ percent-encoded.
std::string FileUri(std::string_view name);

class ReportWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  ReportWriter(ReportFormat format, std::string_view version, Sink sink);

  // The next diagnostic, of the file shown as `file_name`.
  void Add(std::string_view file_name, const Diagnostic& diagnostic);
  // After the last one.
  void End();

 private:
  struct Pending {
    std::string file;
    Diagnostic diagnostic;
    std::vector<std::pair<std::string, Diagnostic>> notes;
  };
  void Flush();
  std::string Json(const Pending& p) const;
  std::string Sarif(const Pending& p) const;

  ReportFormat format_;
  std::string version_;
  Sink sink_;
  bool pending_ = false;
  bool first_ = true;
  Pending held_;
};

}  // namespace tv2bk

#endif  // TV2BK_CHECK_REPORT_H_
