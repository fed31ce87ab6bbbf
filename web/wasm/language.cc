// SPDX-License-Identifier: MIT
// The language features of the editor server for the page, over one project that lives as long
// as the module: the page's files by name (their bytes as they stand, in the encoding the page
// shows them in), indexed as the server indexes a workspace. Answers go to JavaScript item by
// item through PageLanguageItem; positions are byte offsets of a file, lines and columns the
// checker's. A request about a file the project does not hold answers nothing.
#include "lsp/language.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/project_index.h"
#include "lsp/source_text.h"
#include "lsp/text_encoding.h"

namespace {

using tv2bk::lsp::Encoding;
using tv2bk::lsp::PositionUnit;
using tv2bk::lsp::SourceText;

// Positions between the library and the page are saved bytes; the unit only has to be one.
constexpr PositionUnit kUnit = PositionUnit::kUtf8;

// What an item handed over is; the page builds its answer from them in order.
enum class Item : int {
  kRefused = 0,      // text: why the request is refused
  kLocation = 1,     // file name; a = the checker's line, b = its column
  kConverted = 2,    // text: the converted line, as code page 437 glyphs
  kNote = 3,         // text: a sentence about it
  kRange = 4,        // a = from, b = to: what a rename replaces
  kPlaceholder = 5,  // text: its text there
  kFile = 6,         // file name: the edits that follow are of this file
  kEdit = 7,         // bytes: a = from, b = to are replaced by them
  kFix = 8,          // title; a = the kind (edit, advice, new file), b = its diagnostic's offset
  kAdvice = 9,       // text
  kNewFile = 10,     // file name
  kLink = 11,        // a = from, b = to: a reference's text that names a topic
};

struct Project {
  tv2bk::lsp::ProjectIndex index;
  std::map<std::string, SourceText, std::less<>> texts;
};
Project project;

}  // namespace

// clang-format off
EM_JS(void, PageLanguageItem, (int item, const char* bytes, int length, double a, double b), {
  Module['onLanguage'](item, HEAPU8.slice(bytes, bytes + length), a, b);
});
// clang-format on

namespace {

void Put(Item item, std::string_view bytes, double a = 0, double b = 0) {
  PageLanguageItem(static_cast<int>(item), bytes.data(), static_cast<int>(bytes.size()), a, b);
}

// The file named `name`, or nothing when the project does not hold it.
std::optional<int> FileOf(const char* name) {
  return project.index.FindFile(name);
}

tv2bk::lsp::Position PositionOf(int file, double offset) {
  const SourceText& text = project.texts.find(project.index.Path(file))->second;
  return text.PositionOfSaved(static_cast<size_t>(offset), kUnit);
}

size_t SavedOf(const SourceText& text, const tv2bk::lsp::Position& p) {
  return text.SavedOfPosition(p, kUnit);
}

void PutEdits(const SourceText& text, const std::vector<tv2bk::lsp::Edit>& edits) {
  for (const tv2bk::lsp::Edit& edit : edits) {
    Put(Item::kEdit, edit.bytes, static_cast<double>(SavedOf(text, edit.range.start)),
        static_cast<double>(SavedOf(text, edit.range.end)));
  }
}

}  // namespace

extern "C" {

// Adds the file `name` with its `length` bytes, or puts them in place of those it had; they are
// read in `encoding` (0 code page 437, 1 Latin-1, 2 UTF-8).
EMSCRIPTEN_KEEPALIVE void tv2bk_language_set_file(const char* name, const uint8_t* bytes,
                                                  uint32_t length, int encoding) {
  SourceText text = SourceText::FromBytes(std::string(reinterpret_cast<const char*>(bytes), length),
                                          static_cast<Encoding>(encoding));
  const int file = project.index.AddFile(name);
  project.index.SetFacts(file, tv2bk::lsp::ScanFacts(text, kUnit), false);
  project.texts.insert_or_assign(std::string(name), std::move(text));
}

EMSCRIPTEN_KEEPALIVE void tv2bk_language_remove_file(const char* name) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  project.index.RemoveFile(*file);
  project.texts.erase(project.texts.find(std::string_view(name)));
}

// Where the topic named at byte `offset` of file `name` is defined first (in the files' order,
// their names in byte order).
EMSCRIPTEN_KEEPALIVE void tv2bk_language_definition(const char* name, double offset) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const tv2bk::lsp::Target t =
      tv2bk::lsp::TargetAt(project.index, *file, PositionOf(*file, offset));
  if (!t.found()) return;
  const std::optional<tv2bk::lsp::ProjectIndex::Place> place = project.index.Definition(t.Name());
  if (!place) return;
  const tv2bk::lsp::FileFacts::Name& at = project.index.Facts(place->file)->names[place->index];
  Put(Item::kLocation, project.index.Path(place->file), at.line, at.column);
}

// The references of file `name` that name a topic of the project.
EMSCRIPTEN_KEEPALIVE void tv2bk_language_links(const char* name) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const SourceText& text = project.texts.find(std::string_view(name))->second;
  for (const tv2bk::lsp::Link& link : tv2bk::lsp::LinksOf(project.index, *file)) {
    Put(Item::kLink, {}, static_cast<double>(SavedOf(text, link.range.start)),
        static_cast<double>(SavedOf(text, link.range.end)));
  }
}

// The converted line at byte `offset`, and what the server's hover says of it.
EMSCRIPTEN_KEEPALIVE void tv2bk_language_hover(const char* name, double offset) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const tv2bk::lsp::HoverFacts hover =
      tv2bk::lsp::HoverAt(project.index, *file, project.texts.find(std::string_view(name))->second,
                          PositionOf(*file, offset), kUnit);
  Put(Item::kConverted, hover.converted);
  for (const std::string& note : hover.notes) Put(Item::kNote, note);
}

// Whether the topic named at byte `offset` can be renamed: what would be replaced, or why not.
EMSCRIPTEN_KEEPALIVE void tv2bk_language_prepare_rename(const char* name, double offset) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const SourceText& text = project.texts.find(std::string_view(name))->second;
  const tv2bk::lsp::RenameStart start =
      tv2bk::lsp::StartRename(project.index, *file, PositionOf(*file, offset));
  if (!start.refused.empty()) {
    Put(Item::kRefused, start.refused);
    return;
  }
  Put(Item::kRange, {}, static_cast<double>(SavedOf(text, start.range.start)),
      static_cast<double>(SavedOf(text, start.range.end)));
  Put(Item::kPlaceholder, tv2bk::lsp::Decode(start.placeholder, text.encoding()));
}

// Renames the topic named at byte `offset` to `typed` (UTF-8): every file's edits, or why not.
EMSCRIPTEN_KEEPALIVE void tv2bk_language_rename(const char* name, double offset,
                                                const char* typed) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const SourceText& text = project.texts.find(std::string_view(name))->second;
  const tv2bk::lsp::RenamePlan plan =
      tv2bk::lsp::PlanRename(project.index, *file, PositionOf(*file, offset), typed,
                             text.encoding(), kUnit, [](int f) -> std::optional<SourceText> {
                               return project.texts.find(project.index.Path(f))->second;
                             });
  if (!plan.refused.empty()) {
    Put(Item::kRefused, plan.refused);
    return;
  }
  for (const tv2bk::lsp::FileEdits& edits : plan.files) {
    Put(Item::kFile, project.index.Path(edits.file));
    PutEdits(edits.text, edits.edits);
  }
}

// The quick fixes of the problems of file `name` between bytes `from` and `to`, each with its
// edits, advice or new file; line ends and a byte order mark also get the checker's own fix.
EMSCRIPTEN_KEEPALIVE void tv2bk_language_fixes(const char* name, double from, double to) {
  const std::optional<int> file = FileOf(name);
  if (!file) return;
  const SourceText& text = project.texts.find(std::string_view(name))->second;
  const std::vector<tv2bk::lsp::FileDiagnostic> diagnostics = project.index.Diagnose(*file);
  const tv2bk::lsp::Range range{PositionOf(*file, from), PositionOf(*file, to)};
  for (const tv2bk::lsp::QuickFix& fix : tv2bk::lsp::QuickFixes(
           project.index, *file, text, diagnostics, range, kUnit, {.byte_fixes = true})) {
    Put(Item::kFix, fix.title, static_cast<double>(fix.kind),
        static_cast<double>(SavedOf(text, diagnostics[fix.diagnostic].range.start)));
    switch (fix.kind) {
      case tv2bk::lsp::QuickFix::Kind::kAdvice:
        Put(Item::kAdvice, fix.advice);
        break;
      case tv2bk::lsp::QuickFix::Kind::kNewFile:
        Put(Item::kNewFile, fix.new_file);
        PutEdits(text, fix.edits);
        break;
      case tv2bk::lsp::QuickFix::Kind::kEdit:
        PutEdits(text, fix.edits);
        break;
    }
  }
}

}  // extern "C"
