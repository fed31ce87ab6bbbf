// SPDX-License-Identifier: MIT
// The cross-file index of one help project: the topic names its files define, the references
// still to resolve, and the diagnostics found so far. It allocates, in proportion to the names,
// the unresolved references and the diagnostics it keeps, never to the size of a file.
#ifndef TV2BK_HELP_INDEX_H_
#define TV2BK_HELP_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tv2bk/diagnostic.h"

namespace tv2bk {

class HelpIndex {
 public:
  // A file of the project, under the name diagnostics show; files are sorted in this order.
  int AddFile(std::string_view name);
  std::string_view FileName(int file) const { return files_[file]; }
  int FileCount() const { return static_cast<int>(files_.size()); }

  // A topic name defined at the start (`column`) of a topic line. A name defined before, here
  // or in another file, is an error, with a note at its first definition.
  void DefineName(int file, uint64_t line, uint64_t column, std::string_view name);
  // A reference at `column` (its opening "~"); `text` is the input between the tildes and
  // `target` the name it leads to. Resolved against every name when Finish runs.
  void AddReference(int file, uint64_t line, uint64_t column, std::string_view text,
                    std::string_view target);
  // Whether a topic line added so far defines `name`.
  bool HasName(std::string_view name) const { return names_.find(name) != names_.end(); }
  // Any other diagnostic; `text` is plain ASCII.
  void Report(int file, uint64_t line, uint64_t column, Severity severity, std::string text);

  // Reports the references that name no topic and gives every diagnostic, sorted by file, line
  // and column, each note right after the diagnostic it belongs to. Once, after the last file.
  std::vector<Diagnostic> Finish();

  int Errors() const { return errors_; }
  int Warnings() const { return warnings_; }

 private:
  struct Place {
    int file;
    uint64_t line;
    uint64_t column;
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

  void Add(const Place& order, Diagnostic diagnostic);

  std::vector<std::string> files_;
  std::unordered_map<std::string, Place, NameHash, std::equal_to<>> names_;
  std::vector<Reference> unresolved_;  // references to names not defined when they were met
  // Kept apart, so that Finish sorts the keys and moves the diagnostics into their order in
  // place: no second copy of either.
  std::vector<Diagnostic> diagnostics_;
  std::vector<SortKey> keys_;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace tv2bk

#endif  // TV2BK_HELP_INDEX_H_
