/*
 * Gathers diagnostics on topic names and references in whatever order they turn up, and hands them
 * back sorted by place. A reference to a name not yet defined waits until Finish, which reports it
 * if the name is still unknown. Finish therefore has to follow the last definition.
 */
#include "tv2bk/help_index.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

namespace tv2bk {

int HelpIndex::AddFile(std::string_view name) {
  files_.emplace_back(name);
  // The first file gets 0, the next 1; Finish sorts files by this number.
  return static_cast<int>(files_.size()) - 1;
}

void HelpIndex::Add(const Place& order, Diagnostic diagnostic) {
  if (diagnostic.severity == Severity::kError) ++errors_;
  if (diagnostic.severity == Severity::kWarning) ++warnings_;
  // The size before the push serves as sequence number, so entries at the same place keep the
  // order they were added in.
  entries_.push_back({order, entries_.size(), std::move(diagnostic)});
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
  if (names_.find(std::string(target)) != names_.end()) return;
  unresolved_.push_back({{file, line, column}, std::string(text), std::string(target)});
}

std::vector<Diagnostic> HelpIndex::Finish() {
  // Runs before the sort because Report appends to the entries.
  for (const Reference& ref : unresolved_) {
    if (names_.find(ref.target) != names_.end()) continue;
    Report(ref.at.file, ref.at.line, ref.at.column, Severity::kError,
           "reference \"" + EscapeText(ref.text) + "\" names no topic \"" + EscapeText(ref.target) +
               "\"");
  }
  unresolved_.clear();
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.order.file, a.order.line, a.order.column, a.seq) <
           std::tie(b.order.file, b.order.line, b.order.column, b.seq);
  });
  std::vector<Diagnostic> sorted;
  sorted.reserve(entries_.size());
  std::transform(entries_.begin(), entries_.end(), std::back_inserter(sorted),
                 [](Entry& entry) { return std::move(entry.diagnostic); });
  // The texts have been moved out; names and counts stay.
  entries_.clear();
  return sorted;
}

}  // namespace tv2bk
