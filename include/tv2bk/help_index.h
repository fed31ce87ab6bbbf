// SPDX-License-Identifier: MIT
// The cross-file index of one help project: the topic names its files define, the references
// still to resolve, and the diagnostics found so far. It allocates, in proportion to the names,
// the unresolved references and the diagnostics it keeps, never to the size of a file.
#ifndef TV2BK_HELP_INDEX_H_
#define TV2BK_HELP_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tv2bk/diagnostic.h"
#include "tv2bk/topic_hints.h"

namespace tv2bk {

// Takes the names, topic lines and references a scan tells an index, in the order it tells
// them, with the numbers of the diagnostics it reports meanwhile: for a caller that keeps each
// file's facts itself and judges the project later (an editor's incremental index).
class HelpIndexRecorder {
 public:
  virtual ~HelpIndexRecorder() = default;
  virtual void OnName(int file, uint64_t line, uint64_t column, std::string_view name,
                      uint64_t offset) = 0;
  virtual void OnTopicLine(int file, uint64_t line, uint64_t column, uint64_t offset,
                           std::string_view text, std::span<const std::string_view> names) = 0;
  virtual void OnReference(int file, uint64_t line, uint64_t column, std::string_view text,
                           std::string_view target, uint64_t offset) = 0;
  // The diagnostic or note numbered `number` in TakeRecorded was reported.
  virtual void OnReport(size_t number) = 0;
};

class HelpIndex {
 public:
  // From now on DefineName, AddTopicLine and AddReference hand their arguments to `recorder`
  // and judge nothing; Report and Note keep their diagnostics and tell the recorder their
  // numbers. nullptr returns to judging.
  void RecordInto(HelpIndexRecorder* recorder) { recorder_ = recorder; }
  // While recording: every diagnostic and note kept so far, in the order reported, each with
  // the number of the diagnostic it belongs to (its own for a diagnostic); the index forgets
  // them.
  struct Recorded {
    Diagnostic diagnostic;
    size_t owner;
  };
  std::vector<Recorded> TakeRecorded();
  // Finish takes the hints from `hints` (built elsewhere from the project's topic lines in file
  // order, and outliving the index) instead of from the topic lines added here.
  void UseHints(const TopicHints* hints) { shared_hints_ = hints; }

  // A file of the project, under the name diagnostics show; files are sorted in this order.
  int AddFile(std::string_view name);
  std::string_view FileName(int file) const { return files_[file]; }
  int FileCount() const { return static_cast<int>(files_.size()); }

  // A topic name defined at the start (`column`, at byte `offset` of the file) of a topic line.
  // A name defined before, here or in another file, is an error, with a note at its first
  // definition.
  void DefineName(int file, uint64_t line, uint64_t column, std::string_view name,
                  uint64_t offset = kUnknownPosition);
  // A topic line at `column` whose text after the ":" is `text` and that defines `names` (each
  // also given to DefineName), kept for the hints after a reference that names no topic.
  void AddTopicLine(int file, uint64_t line, uint64_t column, uint64_t offset,
                    std::string_view text, std::span<const std::string_view> names) {
    if (recorder_ != nullptr) return recorder_->OnTopicLine(file, line, column, offset, text, names);
    hints_.AddTopicLine({file, line, column, offset}, text, names);
  }
  // A reference at `column` (its opening "~", at byte `offset`); `text` is the input between the
  // tildes and `target` the name it leads to. Resolved against every name when Finish runs.
  void AddReference(int file, uint64_t line, uint64_t column, std::string_view text,
                    std::string_view target, uint64_t offset = kUnknownPosition);
  // Whether a topic line added so far defines `name`.
  bool HasName(std::string_view name) const { return names_.find(name) != names_.end(); }
  // Any other diagnostic; `text` is plain ASCII. Gives its number for Reported.
  size_t Report(int file, uint64_t line, uint64_t column, Severity severity, DiagnosticCode code,
                std::string text);
  // A note after the diagnostic numbered `owner`, sorted with it.
  void Note(size_t owner, int file, uint64_t line, uint64_t column, std::string text,
            uint64_t offset = kUnknownPosition);
  // A diagnostic reported so far, to complete (its offset, end column, fixes) before Finish.
  Diagnostic& Reported(size_t number) { return diagnostics_[number]; }

  // Reports the references that name no topic, each with its hint as a note (and, where a
  // reference text leads to the name meant, a fix), and gives every diagnostic, sorted by file,
  // line and column, each note right after the diagnostic it belongs to. Once, after the last file.
  std::vector<Diagnostic> Finish();

  int Errors() const { return errors_; }
  int Warnings() const { return warnings_; }

 private:
  struct Place {
    int file;
    uint64_t line;
    uint64_t column;
    uint64_t offset = kUnknownPosition;
  };
  struct Reference {
    Place at;
    std::string text;
    std::string target;
  };
  // Where diagnostics_[index] sorts: its own place, or for a note that of its diagnostic; the
  // index, the order it was reported in, settles equal places.
  struct SortKey {
    Place order;
    size_t index;
  };

  // Hashes a std::string and a std::string_view of the same bytes alike, so that looking a
  // name up by view builds no string.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  static Diagnostic Make(int file, uint64_t line, uint64_t column, Severity severity,
                         std::string text);
  size_t Add(const Place& order, Diagnostic diagnostic);

  std::vector<std::string> files_;
  std::unordered_map<std::string, Place, NameHash, std::equal_to<>> names_;
  std::vector<Reference> unresolved_;
  TopicHints hints_;  // references to names not defined when they were met
  // Kept apart, so that Finish sorts the keys and moves the diagnostics into their order in
  // place: no second copy of either.
  std::vector<Diagnostic> diagnostics_;
  std::vector<SortKey> keys_;
  int errors_ = 0;
  int warnings_ = 0;
  HelpIndexRecorder* recorder_ = nullptr;
  const TopicHints* shared_hints_ = nullptr;
  std::vector<size_t> owners_;  // while recording: each diagnostic's owner
};

}  // namespace tv2bk

#endif  // TV2BK_HELP_INDEX_H_
