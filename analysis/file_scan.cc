// SPDX-License-Identifier: MIT
#include "tv2bk/file_scan.h"

#include <cstring>
#include <string>
#include <utility>

#include "analysis/wording.h"
#include "markup/markup_rules.h"
#include "tv2bk/rule_bytes.h"

namespace tv2bk {
namespace {

constexpr std::string_view kCrText = "\r";

// The marks a file may start with that name another encoding than the 8-bit one converted.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

bool StartsWith(const ShortString& piece, std::string_view mark) {
  return piece.View().substr(0, mark.size()) == mark;
}

}  // namespace

uint64_t FileScan::OffsetOf(uint64_t column) const {
  return line_offset_ == kUnknownPosition ? kUnknownPosition : line_offset_ + column - 1;
}

// A byte order mark in the first piece of the file.
void FileScan::CheckFileStart(const ShortString& piece) {
  if (StartsWith(piece, kUtf16LittleMark) || StartsWith(piece, kUtf16BigMark)) {
    Tell(1, Severity::kError, DiagnosticCode::kUtf16,
         "the file is UTF-16; save it in an 8-bit encoding");
    return;
  }
  if (!StartsWith(piece, kUtf8Mark)) return;
  // What line 1 would be without the mark.
  LineAnalysis rest;
  AnalyzeLine(ShortString::From(piece.View().substr(kUtf8Mark.size())), rest);
  std::string text = "the file starts with a UTF-8 byte order mark, converted as text";
  if (rest.kind == LineKind::kTopic) text += ", so line 1 is not a topic header";
  if (rest.kind == LineKind::kHeading) text += ", so line 1 is not a heading";
  Diagnostic& d = Tell(1, Severity::kWarning, DiagnosticCode::kByteOrderMark, std::move(text));
  d.end_column = 1 + kUtf8Mark.size();
  if (collect_fixes_ && d.offset == 0) d.fixes.push_back({0, kUtf8Mark.size(), ""});
}

// The reader takes an LF right after a CR with the line end, so any LF in a piece stands
// alone. Told once: a file with LF line ends has one in every line; its fix inserts a CR before
// each one of the file.
void FileScan::CheckLineFeeds(const ShortString& piece) {
  if (line_feed_reported_ && !collect_fixes_) return;
  const uint8_t* const end = piece.chars + piece.length;
  for (const uint8_t* at = piece.chars;
       (at = static_cast<const uint8_t*>(std::memchr(at, kLineFeed, end - at))) != nullptr;
       ++at) {
    const uint64_t column = column_ + (at - piece.chars);
    if (!line_feed_reported_) {
      line_feed_reported_ = true;
      // Every line before this one ended with a CR: on line 1, none has come yet.
      const bool first_line = line_ == 1;
      line_feed_diagnostic_ = index_.Report(
          file_, line_, column, first_line ? Severity::kError : Severity::kWarning,
          first_line ? DiagnosticCode::kLfLineEnds : DiagnosticCode::kLoneLf,
          first_line ? "line feed without carriage return does not end a line: the file "
                       "converts as one line"
                     : "line feed without carriage return does not end a line");
      Diagnostic& d = index_.Reported(line_feed_diagnostic_);
      d.offset = OffsetOf(column);
      d.end_column = column + 1;
      if (first_line) {
        index_.Note(line_feed_diagnostic_, file_, line_, column,
                    "--fix rewrites the line ends as CR LF", d.offset);
      }
      if (!collect_fixes_) return;
    }
    const uint64_t offset = OffsetOf(column);
    if (offset != kUnknownPosition) {
      index_.Reported(line_feed_diagnostic_).fixes.push_back({offset, 0, std::string(kCrText)});
    }
  }
}

// A topic line whose ":" are followed by no name, or that has an empty part between two.
void FileScan::CheckTopicNames(const ShortString& piece) {
  const std::string_view after = piece.View().substr(1);
  const bool empty_part = after.empty() || after.back() == rules::kTopicMark ||
                          after.front() == rules::kTopicMark || after.find("::") != std::string_view::npos;
  if (!empty_part) return;
  Tell(column_, Severity::kWarning, DiagnosticCode::kEmptyTopicName,
       "topic line defines an empty name: nothing after a \":\" or between two");
}

Diagnostic& FileScan::Tell(uint64_t column, Severity severity, DiagnosticCode code,
                           std::string text) {
  Diagnostic& d =
      index_.Reported(index_.Report(file_, line_, column, severity, code, std::move(text)));
  d.offset = OffsetOf(column);
  return d;
}

void FileScan::TellCutReference(uint64_t column, std::string_view text, std::string_view kept) {
  Tell(column, Severity::kError, DiagnosticCode::kCutReference,
       "reference " + QuoteText(text) + " is cut off by the line limit; the output keeps " +
           QuoteText(kept))
      .end_column = column + text.size() + 2;
}

void FileScan::TellLoneTilde(uint64_t column) {
  Tell(column, Severity::kWarning, DiagnosticCode::kLoneTilde, "lone \"~\" left as text")
      .end_column = column + 1;
}

// A piece of 255 bytes left a lone "~" that the rest of its line may close: a "~" in this piece
// makes the two a reference that the boundary splits; otherwise the tilde is lone indeed.
void FileScan::CloseSplitReference(const ShortString& piece) {
  if (!split_.open) return;
  split_.open = false;
  const std::string_view view = piece.View();
  const size_t close = view.find(static_cast<char>(kTildeChar));
  if (close == std::string_view::npos) {
    TellLoneTilde(split_.column);
    return;
  }
  split_.text.append(view.substr(0, close));
  TellCutReference(split_.column, split_.text, split_.kept);
}

void FileScan::TellTabLoss(uint64_t before) {
  const LineAnalysis& a = analysis_;
  const uint64_t column = before + a.tab_column;
  if (a.tab_loss == TabLoss::kEndsLine && a.tab_lost > 0) {
    Tell(column, Severity::kWarning, DiagnosticCode::kTabLoss,
         "tab at column " + std::to_string(column) + " ends the line; " +
             Count(a.tab_lost, "character", "characters") + " dropped");
  } else if (a.tab_loss == TabLoss::kPushesPast) {
    Tell(column, Severity::kWarning, DiagnosticCode::kTabLoss,
         "tab expansion pushes " + Count(a.tab_lost, "character", "characters") +
             " past column 255");
  }
}

void FileScan::DefineNames(const ShortString& piece) {
  const LineAnalysis& a = analysis_;
  CheckTopicNames(piece);
  std::string_view names[kMaxTopicNames];
  bool first[kMaxTopicNames];
  for (int i = 0; i < a.name_count; ++i) {
    names[i] = a.Name(i);
    first[i] = index_.DefineName(file_, line_, column_, names[i], OffsetOf(column_));
  }
  index_.AddTopicLine(file_, line_, column_, OffsetOf(column_), piece.View().substr(1),
                      std::span(names, a.name_count), std::span(first, a.name_count));
}

// The references the cut damages are told as such, and not resolved: the output breaks them.
void FileScan::AddReferences(const ShortString& piece, uint64_t before) {
  const LineAnalysis& a = analysis_;
  const std::string_view converted = a.converted.View();
  for (int i = 0; i < a.all_reference_count; ++i) {
    const ReferenceFacts& ref = a.all_references[i];
    const std::string_view text = piece.View().substr(ref.text.start, ref.text.length);
    const uint64_t column = before + ref.open_column + 1;
    if (ref.keeps_open && ref.keeps_close) {
      index_.AddReference(file_, line_, column, text, a.UnboundedText(ref.target),
                          OffsetOf(column));
    } else {
      TellCutReference(column, text, ref.open < converted.size() ? converted.substr(ref.open) : "");
    }
  }
}

void FileScan::AddPiece(const ShortString& piece, uint64_t offset) {
  if (column_ == 1) line_offset_ = offset;
  if (line_ == 1 && column_ == 1) CheckFileStart(piece);
  AnalyzeLine(piece, analysis_);
  const LineAnalysis& a = analysis_;
  const uint64_t before = column_ - 1;  // input columns in earlier pieces of the line
  const bool goes_on = piece.length == kLineCapacity;
  CloseSplitReference(piece);

  if (a.cut > 0) {
    Tell(column_, Severity::kWarning, DiagnosticCode::kCutOff,
         Count(a.cut, "character", "characters") + " cut off at column 255 by the conversion");
  }
  TellTabLoss(before);
  // A continuation that the converter makes a header stands out more than the split itself.
  if (column_ > 1 && a.kind != LineKind::kText) {
    Tell(column_, Severity::kWarning, DiagnosticCode::kContinuationHeader,
         std::string("the text after column ") + std::to_string(before) + " becomes " +
             (a.kind == LineKind::kTopic ? "a topic header" : "a heading"));
    if (column_ == kLineCapacity + 1) first_piece_header_ = true;
  }
  if (a.kind == LineKind::kTopic) DefineNames(piece);
  AddReferences(piece, before);
  const std::string_view converted = a.converted.View();
  if (a.has_lone_tilde) {
    const uint64_t column = before + a.lone_tilde_column;
    if (goes_on) {
      split_ = {true, column, std::string(piece.View().substr(a.lone_tilde_column)),
                std::string(converted.substr(a.lone_tilde))};
    } else {
      TellLoneTilde(column);
    }
  }
  CheckLineFeeds(piece);

  line_length_ += piece.length;
  if (goes_on) {  // the line goes on in the next piece
    column_ += piece.length;
    return;
  }
  EndLine();
}

void FileScan::ReportLongLine(std::string text) {
  Tell(kLineCapacity + 1, Severity::kWarning, DiagnosticCode::kLongLine, std::move(text));
}

std::string FileScan::GoesOnText() const {
  return "line of " + std::to_string(line_length_) +
         " characters continues as a separate line after column 255";
}

void FileScan::EndLine() {
  if (line_length_ > kLineCapacity) {
    if (!first_piece_header_) ReportLongLine(GoesOnText());
  } else if (column_ > 1) {  // 255 bytes, then the empty piece before the line end
    ReportLongLine("line of 255 characters is followed by an empty line");
  }
  ++line_;
  column_ = 1;
  line_length_ = 0;
  first_piece_header_ = false;
}

void FileScan::End() {
  // A file that ends right after a piece of 255 bytes has no empty piece to follow it.
  CloseSplitReference(ShortString{});
  if (line_length_ > kLineCapacity && !first_piece_header_) ReportLongLine(GoesOnText());
  first_piece_header_ = false;
  line_length_ = 0;
  column_ = 1;
}

bool TextPieceReader::Next(ShortString& line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  const size_t size = text_.size();
  if (at_ >= size) return false;
  start_ = at_;
  size_t n = 0;
  while (n < kLineCapacity && at_ + n < size && bytes[at_ + n] != kCarriageReturn) ++n;
  std::memcpy(line.chars, bytes + at_, n);
  line.length = static_cast<uint8_t>(n);
  at_ += n;
  if (n < kLineCapacity && at_ < size) {  // stopped at a CR: the line end
    ++at_;
    if (at_ < size && bytes[at_] == kLineFeed) ++at_;
  }
  return true;
}

void ScanText(FileScan& scan, std::string_view text) {
  TextPieceReader reader(text);
  ShortString piece;
  ScanPieces(reader, piece, scan);
}

}  // namespace tv2bk
