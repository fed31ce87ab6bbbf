// SPDX-License-Identifier: MIT
// The incremental index of one help project (a workspace folder): per file its facts in compact
// records (topic names, references, the file's own diagnostics, headers and headings, with
// their ranges as the client counts them), and across files which names are defined where and
// which references name them. Replacing one file's facts touches only the entries of that file
// and tells which files' diagnostics may have changed; a file's diagnostics are then judged by
// the checker's own index over just the facts they depend on, with the hints of the project's
// topic lines kept from one change of a topic line to the next. Duplicates are judged in file
// order: relative paths in byte order.
#ifndef TV2BK_LSP_PROJECT_INDEX_H_
#define TV2BK_LSP_PROJECT_INDEX_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/source_text.h"
#include "tv2bk/diagnostic.h"
#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"
#include "tv2bk/topic_hints.h"

namespace tv2bk::lsp {

// Bytes [start, start + length) of a FileFacts' `strings`.
struct TextRef {
  uint32_t start = 0;
  uint32_t length = 0;
};

struct FileFacts {
  struct Name {
    uint32_t line;    // the checker's line and column of the definition
    uint32_t column;
    uint64_t offset;
    TextRef name;
    Range range;     // the name's part of the header line
    uint32_t topic;  // index in `topics`
  };
  struct TopicLine {
    uint32_t line;
    uint32_t column;
    uint64_t offset;
    TextRef text;         // after the ":", as the source holds it
    uint32_t first_name;  // its names: line_names[first_name, first_name + name_count)
    uint32_t name_count;
  };
  struct Reference {
    uint32_t line;    // the checker's line and column (of the opening "~")
    uint32_t column;
    uint64_t offset;
    TextRef text;
    TextRef target;
    Range range;       // from the opening to the closing "~"
    Range text_range;  // between the tildes
  };
  // A diagnostic or note of the file's own, as the checker's scan reported it.
  struct Report {
    HelpIndex::Recorded recorded;
    Range range;
  };
  // A line of a kind that outlines the file: a topic header or a heading.
  struct Outline {
    LineKind kind;
    uint32_t line;  // the client's line
    Range range;    // the whole line
    TextRef text;   // the line as the source holds it (its first piece)
  };
  enum class Event : uint8_t { kName, kTopicLine, kReference, kReport };

  std::string strings;
  std::vector<Name> names;
  std::vector<TopicLine> topic_lines;
  std::vector<TextRef> line_names;
  std::vector<Reference> references;
  std::vector<Report> reports;
  std::vector<Outline> outline;  // topic headers and headings, in line order
  std::vector<uint32_t> topics;  // for each topic header, its index in `outline`
  // The order the scan told its facts in, each as kind << kEventShift | index.
  std::vector<uint32_t> events;
  uint32_t line_count = 0;  // the client's lines

  static constexpr int kEventShift = 28;
  std::string_view View(TextRef ref) const {
    return std::string_view(strings).substr(ref.start, ref.length);
  }
  TextRef Keep(std::string_view text);
  // A diagnostic of the server's own, told before the scan's (the encoding guard's).
  void AddReport(Diagnostic diagnostic, Range range);
};

// Scans the saved bytes of `source` as tv2bk-check reads a file, keeping every fact.
FileFacts ScanFacts(const SourceText& source, PositionUnit unit);

// One diagnostic as the client gets it; notes are related information.
struct RelatedNote {
  int file;
  Range range;
  std::string message;
};
struct FileDiagnostic {
  Range range;
  Severity severity;
  std::string message;  // the checker's text without its code
  std::string code;     // the code in brackets at the end of the checker's text, if any
  std::vector<RelatedNote> notes;
  std::vector<Fix> fixes;  // the checker's mechanical fixes, over the file's bytes
  bool operator==(const FileDiagnostic& other) const;
};

class ProjectIndex {
 public:
  struct Place {
    int file;
    uint32_t index;  // in that file's names or references
  };

  // The file with this relative path, added (with no facts) when it is new. Ids stay the same
  // while the file is in the index.
  int AddFile(std::string_view path);
  std::optional<int> FindFile(std::string_view path) const;
  // Drops a file and its facts; gives the files whose diagnostics may have changed.
  std::vector<int> RemoveFile(int file);
  // Replaces a file's facts; gives the files whose diagnostics may have changed, itself too
  // (only itself without `tell_affected`, for a caller that judges every file anyway).
  std::vector<int> SetFacts(int file, FileFacts facts, bool tell_affected = true);

  const FileFacts* Facts(int file) const;
  std::string_view Path(int file) const;
  // The files in their order (relative paths in byte order).
  std::vector<int> Files() const;

  // Where a name is defined first (in file order), and everywhere it is.
  std::optional<Place> Definition(std::string_view name) const;
  std::vector<Place> Definitions(std::string_view name) const;
  std::vector<Place> References(std::string_view target) const;
  // Every name defined somewhere, once each.
  void ForEachName(const std::function<void(std::string_view)>& visit) const;
  size_t NameCount() const { return definers_.size(); }

  // The file's diagnostics, as tv2bk-check gives them for the whole project, in its order.
  std::vector<FileDiagnostic> Diagnose(int file) const;

 private:
  struct Entry {
    std::string path;
    std::unique_ptr<FileFacts> facts;
    mutable int ordinal = 0;  // its place in the file order
  };
  bool Before(const Place& a, const Place& b) const;
  void Replay(HelpIndex& index, int file) const;
  // The hints of the whole project's topic lines, in file order; built again after a change to
  // any topic line.
  const TopicHints& Hints() const;
  bool HasDangling(int file) const;
  // Take a file's facts out of the cross-file maps and put them in; with `affected`, adding the
  // files whose diagnostics depend on them.
  void Unlink(int file, std::vector<int>* affected);
  void Link(int file, std::vector<int>* affected);
  void Renumber() const;  // the files' ordinals, when a file came or went
  void AddDanglingFiles(std::vector<int>& files) const;  // those with a reference that dangles

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using NameMap = std::unordered_map<std::string, std::vector<Place>, NameHash, std::equal_to<>>;

  std::vector<Entry> files_;  // by id; a removed file leaves an empty path
  std::vector<int> free_ids_;
  std::map<std::string, int, std::less<>> by_path_;
  NameMap definers_;
  NameMap referrers_;
  mutable std::unique_ptr<TopicHints> hints_;  // null: to be built
  mutable bool order_stale_ = false;
};

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_PROJECT_INDEX_H_
