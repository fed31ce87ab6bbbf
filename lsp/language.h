// SPDX-License-Identifier: MIT
// The language features over a project index, apart from any protocol: what stands at a
// position, where a topic is defined, a hover's text, a rename's refusal or its edits, and the
// quick fixes of a file's diagnostics. The language server and the page both ask these; a
// refusal is a reason in words (never an exception), and edits are ranges of a file's text with
// the bytes (in the file's encoding) that replace them.
#ifndef TV2BK_LSP_LANGUAGE_H_
#define TV2BK_LSP_LANGUAGE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/project_index.h"
#include "lsp/source_text.h"
#include "lsp/text_encoding.h"

namespace tv2bk::lsp {

// What stands at a position of a file: a reference, a name its topic header defines, or
// neither (both null).
struct Target {
  int file = -1;
  const FileFacts* facts = nullptr;
  const FileFacts::Reference* reference = nullptr;
  const FileFacts::Name* name = nullptr;
  bool found() const { return reference != nullptr || name != nullptr; }
  // The topic name it stands for: a reference's target, or the name itself.
  std::string_view Name() const;
};
Target TargetAt(const ProjectIndex& index, int file, const Position& p);

// Whether a reference written "~text~" leads to exactly the topic `name`.
bool ConvertsTo(std::string_view text, std::string_view name);

// A place in a file of the project.
struct TopicPlace {
  int file;
  Range range;
};
// Where `name` is defined first, in file order.
std::optional<TopicPlace> DefinitionOf(const ProjectIndex& index, std::string_view name);

// The references of a file that name a topic, each with where that topic is defined first.
struct Link {
  Range range;  // the reference's text, between its tildes
  TopicPlace target;
};
std::vector<Link> LinksOf(const ProjectIndex& index, int file);

// A hover: the line at the position converted (as code page 437 glyphs), then sentences about it
// (what the line limit cuts off, where a reference leads), each with its source text between
// backquotes.
struct HoverFacts {
  std::string converted;
  std::vector<std::string> notes;
};
HoverFacts HoverAt(const ProjectIndex& index, int file, const SourceText& text, const Position& p,
                   PositionUnit unit);

// Whether a rename can start at a position: the range to be renamed and its text there (the
// file's bytes), or the reason it cannot.
struct RenameStart {
  std::string refused;
  Range range;
  std::string placeholder;
};
RenameStart StartRename(const ProjectIndex& index, int file, const Position& p);

// An edit of a file: `range` of its text becomes `bytes` (in the file's encoding).
struct Edit {
  Range range;
  std::string bytes;
};
struct FileEdits {
  int file;
  SourceText text;  // the text the edits apply to
  std::vector<Edit> edits;
};
// A rename across the project, or the reason it is refused.
struct RenamePlan {
  std::string refused;
  std::vector<FileEdits> files;  // in file id order
};
// The text of a file of the project as it stands, read again when no one holds it; nothing when
// it cannot be read (the file then gets no edits). It may scan the file's facts anew.
using TextOf = std::function<std::optional<SourceText>(int file)>;
// Renames the topic named at `p` of `file` (whose text is in `encoding`) to `typed` (UTF-8), in
// every file that defines it or refers to it.
RenamePlan PlanRename(const ProjectIndex& index, int file, const Position& p,
                      std::string_view typed, Encoding encoding, PositionUnit unit,
                      const TextOf& text_of);

// A quick fix of one diagnostic: edits of the file, or advice to follow in the editor (for line
// ends and a byte order mark, which an editor's own buffer may not keep as bytes), or a new
// file that would define a missing topic.
struct QuickFix {
  enum class Kind : uint8_t { kEdit, kAdvice, kNewFile };
  Kind kind;
  std::string title;
  size_t diagnostic;        // index into the diagnostics given
  std::vector<Edit> edits;  // kEdit
  std::string advice;       // kAdvice: the text to show
  std::string new_file;     // kNewFile: its name (no folder), and its first line in `edits`
};
struct QuickFixOptions {
  // Edits for line ends and a byte order mark, as the checker's --fix makes them, besides the
  // advice: for an editor that keeps a file's bytes as they are.
  bool byte_fixes = false;
};
// The quick fixes of the diagnostics of `file` that touch `range`, in the diagnostics' order.
std::vector<QuickFix> QuickFixes(const ProjectIndex& index, int file, const SourceText& text,
                                 const std::vector<FileDiagnostic>& diagnostics, const Range& range,
                                 PositionUnit unit, QuickFixOptions options = {});

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_LANGUAGE_H_
