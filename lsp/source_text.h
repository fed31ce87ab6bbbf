// SPDX-License-Identifier: MIT
// A help source as the editor holds it and as it will be saved: the editor's text (UTF-8, its
// lines ending at LF, CR LF or CR) beside the bytes a save writes (the text in the file's 8-bit
// encoding or UTF-8, each line end written as the file's own). The analysis reads the saved
// bytes; positions go between byte offsets of those and the client's (line, character) in the
// negotiated unit. A position past a line's end stands at the end; past the last line, at the
// end of the text.
#ifndef TV2BK_LSP_SOURCE_TEXT_H_
#define TV2BK_LSP_SOURCE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/text_encoding.h"

namespace tv2bk::lsp {

// What a position's character counts: UTF-16 code units (the protocol's default), UTF-8 bytes
// or code points.
enum class PositionUnit : uint8_t { kUtf16, kUtf8, kUtf32 };

// How the editor's line ends are saved: each as it was sent, or all as one sequence.
enum class LineEnds : uint8_t { kAsSent, kCrLf, kLf, kCr };

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const Position&) const = default;
  auto operator<=>(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

// The line-end sequence of a file's bytes: CR LF where one stands, else CR, else LF; `fallback`
// for bytes with no line end at all.
LineEnds LineEndsOf(std::string_view bytes, LineEnds fallback);
std::string_view LineEndText(LineEnds ends);

class SourceText {
 public:
  SourceText() = default;
  // The editor's text, to be saved in `encoding` with `ends`.
  static SourceText FromEditor(std::string text, Encoding encoding, LineEnds ends);
  // A file's bytes as they are, shown as an editor decoding them in `encoding` shows them.
  static SourceText FromBytes(std::string bytes, Encoding encoding);

  const std::string& editor() const { return editor_; }
  const std::string& saved() const { return saved_; }
  Encoding encoding() const { return encoding_; }
  LineEnds ends() const { return ends_; }
  uint32_t LineCount() const { return static_cast<uint32_t>(editor_starts_.size()); }

  // The editor's replacement of `range` by `text` (the whole text when `range` is null).
  void Replace(const Range& range, std::string_view text, PositionUnit unit);
  void ReplaceAll(std::string text);

  Position PositionOfSaved(size_t offset, PositionUnit unit) const;
  size_t SavedOfPosition(Position position, PositionUnit unit) const;
  // The editor's line `line` without its line end.
  std::string_view EditorLine(uint32_t line) const;
  // Where line `line` starts in the saved bytes, and its length there without the line end.
  size_t SavedLineStart(uint32_t line) const { return saved_starts_[line]; }
  size_t SavedLineLength(uint32_t line) const;

 private:
  size_t EditorOffsetOf(Position position, PositionUnit unit) const;
  void Derive();

  std::string editor_;
  std::string saved_;
  Encoding encoding_ = Encoding::kCp437;
  LineEnds ends_ = LineEnds::kAsSent;
  bool saved_is_editor_ = false;  // FromBytes: the saved bytes are the file's own
  std::vector<uint32_t> editor_starts_;  // where each line starts in editor_
  std::vector<uint32_t> editor_ends_;    // where its content ends (its line end starts)
  std::vector<uint32_t> saved_starts_;   // where each line starts in saved_
  std::vector<uint32_t> saved_ends_;
  std::vector<uint8_t> ascii_;  // 1 for a line of ASCII only: its units are its bytes
};

// How many `unit`s the UTF-8 text takes.
uint32_t UnitsOf(std::string_view text, PositionUnit unit);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_SOURCE_TEXT_H_
