#include "tv2bk/help_index.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace tv2bk {

int HelpIndex::AddFile(std::string_view name) {
  files_.emplace_back(name);
  return static_cast<int>(files_.size()) - 1;
}

size_t HelpIndex::Add(const Place& order, Diagnostic diagnostic) {
  if (diagnostic.severity == Severity::kError) ++errors_;
  if (diagnostic.severity == Severity::kWarning) ++warnings_;
  keys_.push_back({order, diagnostics_.size()});
  diagnostics_.push_back(std::move(diagnostic));
  const size_t number = diagnostics_.size() - 1;
  if (recorder_ != nullptr) {
    owners_.push_back(number);
    recorder_->OnReport(number);
  }
  return number;
}

std::vector<HelpIndex::Recorded> HelpIndex::TakeRecorded() {
  std::vector<Recorded> recorded;
  recorded.reserve(diagnostics_.size());
  for (size_t i = 0; i < diagnostics_.size(); ++i) {
    recorded.push_back({std::move(diagnostics_[i]), i < owners_.size() ? owners_[i] : i});
  }
  diagnostics_ = {};
  keys_ = {};
  owners_ = {};
  errors_ = 0;
  warnings_ = 0;
  return recorded;
}

Diagnostic HelpIndex::Make(int file, uint64_t line, uint64_t column, Severity severity,
                           std::string text) {
  Diagnostic diagnostic;
  diagnostic.file = file;
  diagnostic.line = line;
  diagnostic.column = column;
  diagnostic.severity = severity;
  diagnostic.text = std::move(text);
  return diagnostic;
}

size_t HelpIndex::Report(int file, uint64_t line, uint64_t column, Severity severity,
                         DiagnosticCode code, std::string text) {
  Diagnostic diagnostic = Make(file, line, column, severity, std::move(text));
  diagnostic.code = code;
  return Add({file, line, column}, std::move(diagnostic));
}

void HelpIndex::Note(size_t owner, int file, uint64_t line, uint64_t column, std::string text,
                     uint64_t offset) {
  Diagnostic note = Make(file, line, column, Severity::kNote, std::move(text));
  note.offset = offset;
  Add(keys_[owner].order, std::move(note));
  if (recorder_ != nullptr) owners_.back() = owner;
}

void HelpIndex::DefineName(int file, uint64_t line, uint64_t column, std::string_view name,
                           uint64_t offset) {
  if (recorder_ != nullptr) return recorder_->OnName(file, line, column, name, offset);
  const auto [first, inserted] =
      names_.try_emplace(std::string(name), Place{file, line, column, offset});
  if (inserted) return;
  const std::string quoted = "\"" + EscapeText(name) + "\"";
  const size_t error = Report(file, line, column, Severity::kError, DiagnosticCode::kDuplicateTopic,
                              "topic " + quoted + " defined a second time");
  diagnostics_[error].offset = offset;
  const Place& was = first->second;
  Note(error, was.file, was.line, was.column, quoted + " first defined here", was.offset);
}

void HelpIndex::AddReference(int file, uint64_t line, uint64_t column, std::string_view text,
                             std::string_view target, uint64_t offset) {
  if (recorder_ != nullptr) return recorder_->OnReference(file, line, column, text, target, offset);
  // A name already known resolves the reference at once; only the others are kept.
  if (names_.find(target) != names_.end()) return;
  unresolved_.push_back({{file, line, column, offset}, std::string(text), std::string(target)});
}

std::vector<Diagnostic> HelpIndex::Finish() {
  // Room for the most that can come, so that neither vector grows by doubling here.
  // (each reference may bring a note).
  diagnostics_.reserve(diagnostics_.size() + 2 * unresolved_.size());
  keys_.reserve(keys_.size() + 2 * unresolved_.size());
  for (const Reference& ref : unresolved_) {
    if (names_.find(ref.target) != names_.end()) continue;
    const size_t error = Report(ref.at.file, ref.at.line, ref.at.column, Severity::kError,
                                DiagnosticCode::kDanglingReference,
                                "reference \"" + EscapeText(ref.text) + "\" names no topic \"" +
                                    EscapeText(ref.target) + "\"");
    Diagnostic& d = diagnostics_[error];
    d.offset = ref.at.offset;
    d.end_column = ref.at.column + ref.text.size() + 2;  // both tildes
    TopicHint hint = (shared_hints_ != nullptr ? *shared_hints_ : hints_).Find(ref.text, ref.target);
    if (hint.kind == TopicHint::Kind::kNone) continue;
    if (!hint.replacement.empty() && ref.at.offset != kUnknownPosition) {
      d.fixes.push_back({ref.at.offset + 1, ref.text.size(), std::move(hint.replacement)});
    }
    Note(error, hint.at.file, hint.at.line, hint.at.column, std::move(hint.message),
         hint.at.offset);
  }
  unresolved_ = {};
  hints_ = TopicHints();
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
