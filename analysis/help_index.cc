#include "tv2bk/help_index.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace tv2bk {

int HelpIndex::AddFile(std::string_view name) {
  files_.emplace_back(name);
  return static_cast<int>(files_.size()) - 1;
}

void HelpIndex::Add(const Place& order, Diagnostic diagnostic) {
  if (diagnostic.severity == Severity::kError) ++errors_;
  if (diagnostic.severity == Severity::kWarning) ++warnings_;
  keys_.push_back({order, diagnostics_.size()});
  diagnostics_.push_back(std::move(diagnostic));
}

void HelpIndex::Report(int file, uint64_t line, uint64_t column, Severity severity,
                       std::string text) {
  Add({file, line, column}, {file, line, column, severity, std::move(text)});
}

void HelpIndex::DefineName(int file, uint64_t line, uint64_t column, std::string_view name) {
  const auto [first, inserted] = names_.try_emplace(std::string(name), Place{file, line, column});
  if (inserted) return;
  const std::string quoted = "\"" + EscapeText(name) + "\"";
  const Place here{file, line, column};
  Add(here, {file, line, column, Severity::kError, "topic " + quoted + " defined a second time"});
  const Place& was = first->second;
  Add(here, {was.file, was.line, was.column, Severity::kNote, quoted + " first defined here"});
}

void HelpIndex::AddReference(int file, uint64_t line, uint64_t column, std::string_view text,
                             std::string_view target) {
  // A name already known resolves the reference at once; only the others are kept.
  if (names_.find(target) != names_.end()) return;
  unresolved_.push_back({{file, line, column}, std::string(text), std::string(target)});
}

std::vector<Diagnostic> HelpIndex::Finish() {
  // Room for the most that can come, so that neither vector grows by doubling here.
  diagnostics_.reserve(diagnostics_.size() + unresolved_.size());
  keys_.reserve(keys_.size() + unresolved_.size());
  for (const Reference& ref : unresolved_) {
    if (names_.find(ref.target) != names_.end()) continue;
    Report(ref.at.file, ref.at.line, ref.at.column, Severity::kError,
           "reference " + QuoteText(ref.text) + " names no topic " + QuoteText(ref.target));
  }
  unresolved_ = {};
  // In place: std::sort needs no buffer, and the index makes equal places keep their order.
  std::sort(keys_.begin(), keys_.end(), [](const SortKey& a, const SortKey& b) {
    return std::tie(a.order.file, a.order.line, a.order.column, a.index) <
           std::tie(b.order.file, b.order.line, b.order.column, b.index);
  });
  // Place `to` takes the diagnostic at keys_[to].index; each cycle of that permutation is
  // followed once, holding only its first diagnostic aside, and a key done points at itself.
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].index == i) continue;
    Diagnostic held = std::move(diagnostics_[i]);
    size_t to = i;
    for (size_t from = keys_[to].index; from != i; from = keys_[to].index) {
      keys_[to].index = to;
      diagnostics_[to] = std::move(diagnostics_[from]);
      to = from;
    }
    keys_[to].index = to;
    diagnostics_[to] = std::move(held);
  }
  keys_ = {};
  std::vector<Diagnostic> sorted = std::move(diagnostics_);
  diagnostics_ = {};
  return sorted;
}

}  // namespace tv2bk
