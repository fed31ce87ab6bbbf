// SPDX-License-Identifier: MIT
#include "lsp/language.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"
#include "tv2bk/line_analysis.h"

namespace tv2bk::lsp {
namespace {

// Answers an editor's questions from the project index and a file's text. TargetAt is the first
// step of hover and rename; PlanRename runs StartRename, then NewName, then CheckLines on the
// edits of each file it changes. QuickFixes picks its helpers by the diagnostic's code. Ranges are
// editor positions, so code that works on bytes goes through SourceText to saved offsets and back.
// No file is written here: the results are texts, places, edits or a refusal in words.
constexpr int kLineCapacity = kShortStringCapacity;
constexpr std::string_view kEolAdvice =
    "Save the file with CR LF line ends: VS Code \"files.eol\": \"\\r\\n\"; Vim and Neovim "
    "\":set fileformat=dos\"; Emacs \"C-x RET f dos\"";
constexpr std::string_view kBomAdvice =
    "Save the file without a byte order mark: VS Code \"files.encoding\": \"cp437\"; Vim and "
    "Neovim \":set nobomb\"; Emacs \"C-x RET f\" with an encoding without \"-with-signature\"";
constexpr std::string_view kNewFileExtension = ".tav";

// Closed at both ends, unlike the half-open test TargetAt uses for references: with a name at
// columns 1 to 6, a cursor at 6, just behind its last character, still counts.
bool Contains(const Range& range, const Position& p) {
  return range.start <= p && p <= range.end;
}

std::string Quote(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// The piece of the checker's line that holds saved byte `offset` (the last that starts at or
// before it).
ShortString PieceAt(std::string_view bytes, size_t offset) {
  TextPieceReader reader(bytes);
  ShortString piece;
  ShortString found;
  while (reader.Next(piece) && reader.Offset() <= offset) found = piece;
  return found;
}

// The new name's bytes in the file's encoding; refused, with the reason, when it holds ":", ","
// or "~", has characters the encoding cannot hold, is empty or too long, makes other than one
// name, would not be reached by a reference written the same way, or names another topic.
std::string NewName(const ProjectIndex& index, std::string_view typed, Encoding encoding,
                    std::string_view old_name, std::string& refused) {
  for (const char c : {':', ',', '~'}) {
    if (typed.find(c) != std::string_view::npos) {
      refused = std::string("a topic name cannot hold \"") + c + "\"";
      return {};
    }
  }
  std::string bytes = Encode(typed, encoding);
  // Encoding and decoding again must give back what was typed; a character the encoding lacks,
  // such as the euro sign in code page 437, comes back different.
  if (Decode(bytes, encoding) != typed) {
    refused = "the new name has characters " + std::string(EncodingName(encoding)) + " cannot hold";
    return {};
  }
  // The extra byte is the header's leading colon: at a capacity of 255 a name may have 254 bytes.
  if (bytes.empty() || bytes.size() + 1 > static_cast<size_t>(kLineCapacity)) {
    refused = "the new name is empty or too long";
    return {};
  }
  // Tried as a topic header, because the analysis and not the typed text decides which name the
  // topic gets.
  LineAnalysis header;
  AnalyzeLine(ShortString::From(":" + bytes), header);
  if (header.name_count != 1 || header.cut > 0) {
    refused = "the new name does not make one topic name";
    return {};
  }
  const std::string new_name(header.Name(0));
  // Header and reference are analysed separately and must agree on the name, or the renamed
  // references would stop resolving.
  if (!ConvertsTo(bytes, new_name)) {
    refused =
        "a reference written " + Quote(typed) + " would not lead to the topic " + Quote(new_name);
    return {};
  }
  // Typing that yields the old name is let through, since the definition found would be the very
  // topic being renamed.
  if (new_name != old_name && index.Definition(new_name)) {
    refused = "a topic " + Quote(new_name) + " exists already";
    return {};
  }
  return bytes;
}

// Why the edits of a rename cannot stand: an edited line would pass the limit and split, or be
// cut by it where it was not; empty when they can.
std::string CheckLines(const SourceText& text, const std::vector<Edit>& edits, PositionUnit unit) {
  // Several edits can fall on one line and only together tell its new length, so they are grouped
  // first. Each edit must start and end on the same line.
  std::map<uint32_t, std::vector<std::pair<size_t, size_t>>> by_line;  // saved [from, to)
  for (const Edit& edit : edits) {
    by_line[edit.range.start.line].push_back(
        {text.SavedOfPosition(edit.range.start, unit), text.SavedOfPosition(edit.range.end, unit)});
  }
  const std::string& bytes = edits.empty() ? std::string() : edits.front().bytes;
  for (auto& [line, spans] : by_line) {
    const size_t start = text.SavedLineStart(line);
    const std::string_view original =
        std::string_view(text.saved()).substr(start, text.SavedLineLength(line));
    std::string edited(original);
    const bool was_long = edited.size() > static_cast<size_t>(kLineCapacity);
    std::sort(spans.begin(), spans.end());
    // Replaced from the last span back, since a replacement of another length shifts the offsets
    // of what follows it.
    std::for_each(spans.rbegin(), spans.rend(), [&](const std::pair<size_t, size_t>& span) {
      edited.replace(span.first - start, span.second - span.first, bytes);
    });
    // A line already past the limit is split as it stands, so the tests below are not put to it.
    if (was_long) continue;
    // In a line of 248 bytes holding "Other" once, a new name of 13 bytes gives 248 - 5 + 13 = 256
    // and is refused; one of 9 bytes gives 252 and goes on to the cut test.
    if (edited.size() > static_cast<size_t>(kLineCapacity)) {
      return "line " + std::to_string(line + 1) + " would pass " + std::to_string(kLineCapacity) +
             " characters and split";
    }
    LineAnalysis before;
    AnalyzeLine(ShortString::From(original), before);
    LineAnalysis after;
    AnalyzeLine(ShortString::From(edited), after);
    // A converted line can be longer than its source, so a line that fits may still be cut. Only a
    // larger cut than before refuses the rename.
    if (after.cut > before.cut) {
      return "line " + std::to_string(line + 1) + " would be cut at " +
             std::to_string(kLineCapacity) + " characters";
    }
  }
  return {};
}

// The line end a fix that adds lines writes: the file's own (CR LF, else CR, else LF).
std::string EolOf(const SourceText& text) {
  const std::string& editor = text.editor();
  return editor.find("\r\n") != std::string::npos ? "\r\n"
         : editor.find('\r') != std::string::npos ? "\r"
                                                  : "\n";
}

// The edits the checker's --fix makes for the diagnostics of `code` of the file.
std::vector<Edit> CheckerFixes(const SourceText& text, std::string_view code, PositionUnit unit) {
  // The saved bytes are scanned again into a private index, with the collecting of fixes switched
  // on before the text goes through; the project's index takes no part.
  HelpIndex index;
  FileScan scan(index, index.AddFile(""));
  scan.CollectFixes();
  ScanText(scan, text.saved());
  std::vector<Edit> edits;
  for (const Diagnostic& d : index.Finish()) {
    if (RuleOf(d.code).id != code) continue;
    std::transform(d.fixes.begin(), d.fixes.end(), std::back_inserter(edits), [&](const Fix& fix) {
      return Edit{{text.PositionOfSaved(fix.offset, unit),
                   text.PositionOfSaved(fix.offset + fix.length, unit)},
                  fix.replacement};
    });
  }
  return edits;
}

// A reference that names no topic: the topic made at the end of the file (or in a new file),
// and the checker's closest name.
void DanglingFixes(const FileFacts& facts, const SourceText& text, const FileDiagnostic& d,
                   size_t number, PositionUnit unit, std::vector<QuickFix>& out) {
  // ProjectIndex::Diagnose gives a dangling reference's diagnostic the reference's own range, so
  // equal ranges identify it. If the facts hold no such reference, nothing is offered.
  const auto ref = std::find_if(facts.references.begin(), facts.references.end(),
                                [&d](const FileFacts::Reference& r) { return r.range == d.range; });
  if (ref == facts.references.end()) return;
  const std::string_view ref_text = facts.View(ref->text);
  const std::string_view target = facts.View(ref->target);
  const std::string eol = EolOf(text);
  // A topic line whose one name is the target.
  LineAnalysis header;
  AnalyzeLine(ShortString::From(":" + std::string(ref_text.substr(0, kLineCapacity - 1))), header);
  // Offered only when a header with this text defines the very name the reference looks for;
  // otherwise the new topic would leave the reference dangling.
  if (header.name_count == 1 && header.Name(0) == target) {
    const Position end = text.PositionOfSaved(text.saved().size(), unit);
    // An unfinished last line has to be ended first, or the header would be glued to it: behind
    // "See ~X~." the inserted text is a line end, ":X" and another line end.
    const bool ends_line =
        text.saved().empty() || text.saved().back() == '\n' || text.saved().back() == '\r';
    const std::string shown = Decode(ref_text, text.encoding());
    out.push_back({QuickFix::Kind::kEdit,
                   "Create the topic \"" + shown + "\" at the end of the file",
                   number,
                   {{{end, end}, (ends_line ? "" : eol) + ":" + std::string(ref_text) + eol}},
                   {},
                   {}});
    // A file named after the topic: its bytes outside letters, digits and "_" made "_".
    std::string name;
    // Works on the target, not the text as written: "Far Side" gives "Far_Side.tav". The explicit
    // ranges do not depend on the locale.
    for (const char c : target) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      name += plain ? c : '_';
    }
    name += kNewFileExtension;
    out.push_back({QuickFix::Kind::kNewFile,
                   "Create the topic \"" + shown + "\" in " + name,
                   number,
                   {{{{0, 0}, {0, 0}}, ":" + std::string(ref_text) + eol}},
                   {},
                   name});
  }
  for (const Fix& fix : d.fixes) {
    const Range r{text.PositionOfSaved(fix.offset, unit),
                  text.PositionOfSaved(fix.offset + fix.length, unit)};
    out.push_back({QuickFix::Kind::kEdit,
                   "Use the existing topic: \"" + Decode(fix.replacement, text.encoding()) + "\"",
                   number,
                   {{r, fix.replacement}},
                   {},
                   {}});
  }
}

// Split before column 256: the last blank before column 255 becomes a line end, or one goes in
// after column 254 (a line of exactly 255 is followed by an empty one).
QuickFix SplitFix(const SourceText& text, const FileDiagnostic& d, size_t number,
                  PositionUnit unit) {
  // Counts on a diagnostic that starts exactly kLineCapacity bytes into its line; going back that
  // far gives the line's start.
  const size_t line_start = text.SavedOfPosition(d.range.start, unit) - kLineCapacity;
  // A view of the saved text itself: std::string::substr would give a temporary copy.
  const std::string_view line =
      std::string_view(text.saved()).substr(line_start, kLineCapacity - 1);
  // A blank at index 0 does not count, since splitting there would leave an empty first line.
  const size_t blank = line.rfind(' ');
  const bool at_blank = blank != std::string_view::npos && blank > 0;
  // With the last blank at index 250, that one byte is replaced; with no usable blank the range is
  // empty and the line end goes in behind byte 254.
  const size_t from = line_start + (at_blank ? blank : line.size());
  const Range r{text.PositionOfSaved(from, unit),
                text.PositionOfSaved(from + (at_blank ? 1 : 0), unit)};
  return {QuickFix::Kind::kEdit,
          "Split the line before column " + std::to_string(kLineCapacity + 1),
          number,
          {{r, EolOf(text)}},
          {},
          {}};
}

}  // namespace

bool ConvertsTo(std::string_view text, std::string_view name) {
  // The two tildes count towards the capacity, so at 255 the text may have 253 bytes.
  if (text.size() + 2 > static_cast<size_t>(kLineCapacity)) return false;
  const ShortString line = ShortString::From("~" + std::string(text) + "~");
  LineAnalysis analysis;
  AnalyzeLine(line, analysis);
  return analysis.kind == LineKind::kText && analysis.reference_count == 1 &&
         analysis.ReferenceTarget(0) == name && analysis.cut == 0;
}

std::string_view Target::Name() const {
  if (reference != nullptr) return facts->View(reference->target);
  if (name != nullptr) return facts->View(name->name);
  return {};
}

// References are tried before names. The pointers set here lead into the file's facts and must not
// be used once the file is scanned again; for a file without facts, found() is false.
Target TargetAt(const ProjectIndex& index, int file, const Position& p) {
  Target t;
  t.file = file;
  t.facts = index.Facts(file);
  if (t.facts == nullptr) return t;
  const auto& refs = t.facts->references;
  // Half-open, so where one reference ends and another starts at the same position, the later one
  // is chosen.
  const auto ref = std::find_if(refs.begin(), refs.end(), [&p](const FileFacts::Reference& r) {
    return r.range.start <= p && p < r.range.end;
  });
  if (ref != refs.end()) {
    t.reference = &*ref;
    return t;
  }
  const auto& names = t.facts->names;
  const auto name = std::find_if(names.begin(), names.end(),
                                 [&p](const FileFacts::Name& n) { return Contains(n.range, p); });
  if (name != names.end()) t.name = &*name;
  return t;
}

std::optional<TopicPlace> DefinitionOf(const ProjectIndex& index, std::string_view name) {
  const std::optional<ProjectIndex::Place> place = index.Definition(name);
  if (!place) return std::nullopt;
  return TopicPlace{place->file, index.Facts(place->file)->names[place->index].range};
}

std::vector<Link> LinksOf(const ProjectIndex& index, int file) {
  std::vector<Link> links;
  const FileFacts* facts = index.Facts(file);
  if (facts == nullptr) return links;
  for (const FileFacts::Reference& ref : facts->references) {
    if (const std::optional<TopicPlace> place = DefinitionOf(index, facts->View(ref.target))) {
      links.push_back({ref.text_range, *place});
    }
  }
  return links;
}

HoverFacts HoverAt(const ProjectIndex& index, int file, const SourceText& text, const Position& p,
                   PositionUnit unit) {
  const ShortString piece = PieceAt(text.saved(), text.SavedOfPosition(p, unit));
  LineAnalysis analysis;
  AnalyzeLine(piece, analysis);
  HoverFacts hover;
  hover.converted = Cp437Glyphs(analysis.converted.View());
  // Unbounded is the converted text without the limit; its last `cut` characters are the lost
  // ones.
  if (analysis.cut > 0) {
    hover.notes.push_back(
        "The line limit cuts off " + std::to_string(analysis.cut) + " characters: `" +
        Cp437Glyphs(analysis.Unbounded().substr(analysis.Unbounded().size() - analysis.cut)) + "`");
  }
  const Target t = TargetAt(index, file, p);
  if (t.reference != nullptr) {
    const std::string_view target = t.Name();
    std::string note = "Reference to `" + Cp437Glyphs(target) + "`";
    if (const std::optional<TopicPlace> place = DefinitionOf(index, target)) {
      note += ", defined in " + std::string(index.Path(place->file)) + " line " +
              std::to_string(place->range.start.line + 1);
    } else {
      note += ", which names no topic";
    }
    hover.notes.push_back(std::move(note));
  }
  return hover;
}

// Only a reference can fail the second test, since a name in the facts is itself a definition in
// the index.
RenameStart StartRename(const ProjectIndex& index, int file, const Position& p) {
  RenameStart start;
  const Target t = TargetAt(index, file, p);
  if (!t.found()) {
    start.refused = "only a topic name or a reference can be renamed";
  } else if (!index.Definition(t.Name())) {
    start.refused = "the reference names no topic: nothing to rename";
  } else {
    // text_range leaves out the tildes, so an edit keeps them. The placeholder is the reference as
    // written, which may differ from the topic name it converts to.
    start.range = t.reference != nullptr ? t.reference->text_range : t.name->range;
    start.placeholder = t.reference != nullptr ? t.facts->View(t.reference->text) : t.Name();
  }
  return start;
}

// Refusals are checked in order: the position, the new name, then the edited lines of each file.
// One refused file empties the plan, so a refused rename carries no edits.
RenamePlan PlanRename(const ProjectIndex& index, int file, const Position& p,
                      std::string_view typed, Encoding encoding, PositionUnit unit,
                      const TextOf& text_of) {
  RenamePlan plan;
  const RenameStart start = StartRename(index, file, p);
  if (!start.refused.empty()) {
    plan.refused = start.refused;
    return plan;
  }
  // Copied, since Name gives a view into facts that text_of may replace below.
  const std::string old_name(TargetAt(index, file, p).Name());
  const std::string bytes = NewName(index, typed, encoding, old_name, plan.refused);
  if (!plan.refused.empty()) return plan;
  std::set<int> files;
  for (const auto& place : index.Definitions(old_name)) files.insert(place.file);
  for (const auto& place : index.References(old_name)) files.insert(place.file);
  for (const int f : files) {
    std::optional<SourceText> text = text_of(f);
    if (!text) continue;
    // Read after text_of, which may have scanned the file again.
    const FileFacts& facts = *index.Facts(f);
    FileEdits edits{f, std::move(*text), {}};
    // The facts are searched again instead of using the index's places from above, whose slots may
    // be out of date after a new scan.
    for (const FileFacts::Name& n : facts.names) {
      if (facts.View(n.name) == old_name) edits.edits.push_back({n.range, bytes});
    }
    for (const FileFacts::Reference& r : facts.references) {
      if (facts.View(r.target) == old_name) edits.edits.push_back({r.text_range, bytes});
    }
    plan.refused = CheckLines(edits.text, edits.edits, unit);
    if (!plan.refused.empty()) {
      plan.files.clear();
      return plan;
    }
    plan.files.push_back(std::move(edits));
  }
  return plan;
}

std::vector<QuickFix> QuickFixes(const ProjectIndex& index, int file, const SourceText& text,
                                 const std::vector<FileDiagnostic>& diagnostics, const Range& range,
                                 PositionUnit unit, QuickFixOptions options) {
  std::vector<QuickFix> out;
  const FileFacts* facts = index.Facts(file);
  if (facts == nullptr) return out;
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    const FileDiagnostic& d = diagnostics[i];
    // Ranges that merely touch count, so an empty range at a cursor on a diagnostic's edge still
    // finds its fixes.
    if (d.range.end < range.start || range.end < d.range.start) continue;
    if (d.code == "dangling-reference") {
      DanglingFixes(*facts, text, d, i, unit, out);
    } else if (d.code == "long-line") {
      out.push_back(SplitFix(text, d, i, unit));
    } else if (d.code == "lf-line-ends" || d.code == "lone-lf" || d.code == "byte-order-mark") {
      const bool bom = d.code == "byte-order-mark";
      const std::string advice(bom ? kBomAdvice : kEolAdvice);
      out.push_back({QuickFix::Kind::kAdvice, advice, i, {}, advice, {}});
      if (!options.byte_fixes) continue;
      // These edits cover the whole file, so each diagnostic of the same rule gets the same set.
      std::vector<Edit> edits = CheckerFixes(text, d.code, unit);
      if (edits.empty()) continue;
      out.push_back({QuickFix::Kind::kEdit,
                     bom ? "Remove the byte order mark" : "Rewrite the line ends as CR LF",
                     i,
                     std::move(edits),
                     {},
                     {}});
    }
  }
  return out;
}

}  // namespace tv2bk::lsp
