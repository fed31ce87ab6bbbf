// SPDX-License-Identifier: MIT
#include "lsp/source_text.h"

#include <algorithm>

namespace tv2bk::lsp {
namespace {

// Holds a document twice, as editor text and as the bytes to save, and maps places in one to
// places in the other. Both factories and both edits set the text first and then call Derive,
// which rebuilds the line tables and ASCII flags from scratch, so later lookups find them in step
// with the text. A lookup picks the line from a table, then walks the editor's line character by
// character, adding up client units on one side and saved bytes on the other. Lines of plain ASCII
// skip that walk.
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr uint32_t kFirstAstral = 0x10000;

// Splits `text` into lines at LF, CR LF and CR: each line's start and content end.
void SplitLines(std::string_view text, std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) {
  starts.clear();
  ends.clear();
  // Even an empty text has one line, and a line end at the very end opens another: "a\n" gives
  // starts 0, 2 and ends 1, 2.
  starts.push_back(0);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != kCr && c != kLf) continue;
    ends.push_back(static_cast<uint32_t>(at));
    // Steps over the LF of a CR LF, or the pair would count as two line ends with an empty line
    // between them.
    if (c == kCr && at + 1 < text.size() && text[at + 1] == kLf) ++at;
    starts.push_back(static_cast<uint32_t>(at + 1));
  }
  ends.push_back(static_cast<uint32_t>(text.size()));
}

uint32_t UnitsOfCodePoint(const CodePoint& c, PositionUnit unit) {
  switch (unit) {
    case PositionUnit::kUtf8:
      // An invalid sequence stands for U+FFFD, which the client sees as three bytes.
      return c.valid ? static_cast<uint32_t>(c.length) : 3;
    case PositionUnit::kUtf16:
      // UTF-16 needs a surrogate pair from U+10000 up, so an emoji such as U+1F600 counts 2 and
      // the euro sign 1.
      return c.value >= kFirstAstral ? 2 : 1;
    case PositionUnit::kUtf32:
      break;
  }
  return 1;
}

}  // namespace

LineEnds LineEndsOf(std::string_view bytes, LineEnds fallback) {
  // CR LF has to be looked for first, because a search for CR or LF alone would also hit one half
  // of the pair. A single pair anywhere decides for the whole text.
  if (bytes.find("\r\n") != std::string_view::npos) return LineEnds::kCrLf;
  if (bytes.find(kCr) != std::string_view::npos) return LineEnds::kCr;
  if (bytes.find(kLf) != std::string_view::npos) return LineEnds::kLf;
  return fallback;
}

// Derive deals with kAsSent before it calls this, since that value names no one sequence to put
// between lines.
std::string_view LineEndText(LineEnds ends) {
  switch (ends) {
    case LineEnds::kCrLf:
      return "\r\n";
    case LineEnds::kCr:
      return "\r";
    case LineEnds::kLf:
      return "\n";
    case LineEnds::kAsSent:
      break;
  }
  return "";
}

uint32_t UnitsOf(std::string_view text, PositionUnit unit) {
  uint32_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    units += UnitsOfCodePoint(c, unit);
    at += c.length;
  }
  return units;
}

SourceText SourceText::FromEditor(std::string text, Encoding encoding, LineEnds ends) {
  SourceText source;
  source.editor_ = ReplaceInvalidUtf8(text);
  source.encoding_ = encoding;
  source.ends_ = ends;
  source.Derive();
  return source;
}

SourceText SourceText::FromBytes(std::string bytes, Encoding encoding) {
  SourceText source;
  // Decoding must come before the move below, which gives the content of `bytes` away.
  source.editor_ = Decode(bytes, encoding);
  source.saved_ = std::move(bytes);
  source.encoding_ = encoding;
  source.ends_ = LineEnds::kAsSent;
  // Has to be set before Derive, which would otherwise replace the file's own bytes with a fresh
  // encoding of the decoded text.
  source.saved_is_editor_ = true;
  source.Derive();
  return source;
}

// Rebuilds all that depends on editor_. For "é\nb" in code page 437 with CR LF, the editor's
// starts are 0, 3 and ends 2, 4; the saved bytes are 82 0D 0A 62, with starts 0, 3 and ends 1, 4.
void SourceText::Derive() {
  SplitLines(editor_, editor_starts_, editor_ends_);
  if (!saved_is_editor_) {
    saved_.clear();
    saved_.reserve(editor_.size());
    const std::string_view editor = editor_;
    if (ends_ == LineEnds::kAsSent) {
      saved_ = Encode(editor, encoding_);
    } else {
      const std::string_view end = LineEndText(ends_);
      for (size_t i = 0; i < editor_starts_.size(); ++i) {
        saved_ += Encode(editor.substr(editor_starts_[i], editor_ends_[i] - editor_starts_[i]),
                         encoding_);
        // The last line has no line end of its own, so the sequence goes only between lines.
        if (i + 1 < editor_starts_.size()) saved_ += end;
      }
    }
  }
  SplitLines(saved_, saved_starts_, saved_ends_);
  ascii_.assign(editor_starts_.size(), 0);
  for (size_t i = 0; i < editor_starts_.size(); ++i) {
    // EditorLine reads the editor tables, so they must be filled by now. An empty line counts as
    // ASCII.
    const std::string_view line = EditorLine(static_cast<uint32_t>(i));
    ascii_[i] = std::all_of(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  // Each editor line is one saved line, and the other way round; a file decoded from bytes has
  // as many lines as its bytes, so the two tables are of one length.
  if (saved_starts_.size() != editor_starts_.size()) {
    // Added entries are empty lines at the end of the saved bytes, which keeps an editor line
    // number a valid index here.
    saved_starts_.resize(editor_starts_.size(), static_cast<uint32_t>(saved_.size()));
    saved_ends_.resize(editor_starts_.size(), static_cast<uint32_t>(saved_.size()));
  }
}

void SourceText::ReplaceAll(std::string text) {
  editor_ = ReplaceInvalidUtf8(text);
  // After an edit the file's bytes no longer match the text, so Derive must encode them anew.
  saved_is_editor_ = false;
  Derive();
}

void SourceText::Replace(const Range& range, std::string_view text, PositionUnit unit) {
  size_t from = EditorOffsetOf(range.start, unit);
  size_t to = EditorOffsetOf(range.end, unit);
  // A range given backwards is taken as the same stretch of text.
  if (to < from) std::swap(from, to);
  // Both offsets fall between characters, so the cut splits no UTF-8 sequence, and the new text is
  // cleaned before it goes in; editor_ stays valid UTF-8.
  editor_.replace(from, to - from, ReplaceInvalidUtf8(text));
  saved_is_editor_ = false;
  Derive();
}

std::string_view SourceText::EditorLine(uint32_t line) const {
  if (line >= editor_starts_.size()) return {};
  // The view points into editor_ and is good only until the next edit.
  return std::string_view(editor_).substr(editor_starts_[line],
                                          editor_ends_[line] - editor_starts_[line]);
}

size_t SourceText::SavedLineLength(uint32_t line) const {
  return saved_ends_[line] - saved_starts_[line];
}

size_t SourceText::EditorOffsetOf(Position position, PositionUnit unit) const {
  if (position.line >= editor_starts_.size()) return editor_.size();
  const std::string_view line = EditorLine(position.line);
  uint32_t units = 0;
  size_t at = 0;
  while (at < line.size()) {
    const CodePoint c = DecodeAt(line, at);
    const uint32_t next = units + UnitsOfCodePoint(c, unit);
    if (next > position.character) break;  // inside a character: its start
    units = next;
    at += c.length;
  }
  return editor_starts_[position.line] + at;
}

Position SourceText::PositionOfSaved(size_t offset, PositionUnit unit) const {
  const auto after = std::upper_bound(saved_starts_.begin(), saved_starts_.end(), offset);
  const auto line = static_cast<uint32_t>(std::max<ptrdiff_t>(0, after - saved_starts_.begin() - 1));
  const size_t bytes = std::min<size_t>(offset - saved_starts_[line], SavedLineLength(line));
  if (ascii_[line] != 0) return {line, static_cast<uint32_t>(bytes)};  // a unit a byte
  // The saved line holds each editor character as one byte (an 8-bit encoding) or as its own
  // UTF-8 bytes; the editor's line tells how many units each is.
  const std::string_view text = EditorLine(line);
  const bool one_byte_each = encoding_ != Encoding::kUtf8;
  size_t consumed = 0;
  uint32_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    // For "aé€" saved as UTF-8, byte 4 lies inside the euro sign: `consumed` goes 1, 3, and 6
    // would pass 4, so the answer is 2 UTF-16 units.
    const size_t next = consumed + (one_byte_each ? 1 : c.length);
    if (next > bytes) break;  // inside a character: its start
    consumed = next;
    units += UnitsOfCodePoint(c, unit);
    at += c.length;
  }
  return {line, units};
}

size_t SourceText::SavedOfPosition(Position position, PositionUnit unit) const {
  if (position.line >= editor_starts_.size()) return saved_.size();
  if (ascii_[position.line] != 0) {
    return saved_starts_[position.line] +
           std::min<size_t>(position.character, SavedLineLength(position.line));
  }
  const std::string_view text = EditorLine(position.line);
  const bool one_byte_each = encoding_ != Encoding::kUtf8;
  size_t bytes = 0;
  uint32_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    const uint32_t next = units + UnitsOfCodePoint(c, unit);
    // A position inside a surrogate pair falls back to the character's start, and one past the
    // line's end runs the loop out and lands on that end.
    if (next > position.character) break;
    units = next;
    bytes += one_byte_each ? 1 : c.length;
    at += c.length;
  }
  return saved_starts_[position.line] + std::min(bytes, SavedLineLength(position.line));
}

}  // namespace tv2bk::lsp
