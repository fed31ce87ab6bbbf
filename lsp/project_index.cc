// SPDX-License-Identifier: MIT
#include "lsp/project_index.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"

namespace tv2bk::lsp {
namespace {

// Keeps what a scan found in each file, joins names and references across files, and judges one
// file without scanning the others again. ScanFacts turns a text into FileFacts, SetFacts stores
// them and updates definers_ and referrers_ through Unlink and Link, and Diagnose replays a file's
// facts into a fresh HelpIndex and puts editor ranges on the result. The two maps, the file
// ordinals and the cached hints are shared state: old facts must be unlinked before they are
// replaced, and changed topic lines drop the hints.
constexpr int kPieceCapacity = kShortStringCapacity;
constexpr char kTopicPartSeparator = ':';

// The kind goes above kEventShift and the index below it, so an index must fit in the low bits;
// Replay takes the two apart with the matching mask.
uint32_t EventOf(FileFacts::Event kind, size_t index) {
  return static_cast<uint32_t>(kind) << FileFacts::kEventShift | static_cast<uint32_t>(index);
}

// Takes the scan's facts in order; the client's positions are filled in by the caller, which
// knows where the piece being scanned stands.
class Recorder : public HelpIndexRecorder {
 public:
  explicit Recorder(FileFacts& facts) : facts_(facts) {}
  // The event is written before the name, so the vector's size is the slot the name is about to
  // get.
  void OnName(int /*file*/, uint64_t line, uint64_t column, std::string_view name,
              uint64_t offset) override {
    facts_.events.push_back(EventOf(FileFacts::Event::kName, facts_.names.size()));
    facts_.names.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column), offset,
                            facts_.Keep(name), {}, 0});
  }
  void OnTopicLine(int /*file*/, uint64_t line, uint64_t column, uint64_t offset,
                   std::string_view text, std::span<const std::string_view> names) override {
    facts_.events.push_back(EventOf(FileFacts::Event::kTopicLine, facts_.topic_lines.size()));
    const auto first = static_cast<uint32_t>(facts_.line_names.size());
    for (const std::string_view name : names) facts_.line_names.push_back(facts_.Keep(name));
    facts_.topic_lines.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                                  offset, facts_.Keep(text), first,
                                  static_cast<uint32_t>(names.size())});
  }
  void OnReference(int /*file*/, uint64_t line, uint64_t column, std::string_view text,
                   std::string_view target, uint64_t offset) override {
    facts_.events.push_back(EventOf(FileFacts::Event::kReference, facts_.references.size()));
    const TextRef kept_text = facts_.Keep(text);
    facts_.references.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                                 offset, kept_text, facts_.Keep(target), {}, {}});
  }
  // `number` is the report's place in the list ScanFacts later takes from the sink and copies in
  // the same order, so it also finds the report in `reports`.
  void OnReport(size_t number) override {
    facts_.events.push_back(EventOf(FileFacts::Event::kReport, number));
  }

 private:
  FileFacts& facts_;
};

}  // namespace

TextRef FileFacts::Keep(std::string_view text) {
  // An offset and a length, not a view, because a later append may move the string's storage.
  const TextRef ref{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(text.size())};
  strings.append(text);
  return ref;
}

void FileFacts::AddReport(Diagnostic diagnostic, Range range) {
  // Numbered after the scan's own, told first.
  const size_t number = reports.size();
  // The report is its own owner and goes to the back, so the slots and owners of the reports
  // already there stay right; only its event goes to the front.
  reports.push_back({{std::move(diagnostic), number}, range});
  events.insert(events.begin(), EventOf(Event::kReport, number));
}

FileFacts ScanFacts(const SourceText& source, PositionUnit unit) {
  FileFacts facts;
  facts.line_count = source.LineCount();
  const std::string_view bytes = source.saved();
  HelpIndex sink;
  Recorder recorder(facts);
  sink.RecordInto(&recorder);
  FileScan scan(sink, 0);
  // Offsets past the text, such as one byte beyond a diagnostic at its very end, are drawn back to
  // the end.
  const auto at = [&](uint64_t offset) {
    return source.PositionOfSaved(std::min<uint64_t>(offset, bytes.size()), unit);
  };
  // Where each piece starts and ends, for the ranges of reports that tell no end of their own.
  std::vector<std::pair<uint64_t, uint64_t>> pieces;
  TextPieceReader reader(bytes);
  ShortString piece;
  bool line_start = true;
  while (reader.Next(piece)) {
    const uint64_t piece_start = reader.Offset();
    // AddPiece appends to the facts through the recorder; the sizes taken before it tell which
    // names and references belong to this piece.
    const size_t names_before = facts.names.size();
    const size_t references_before = facts.references.size();
    scan.AddPiece(piece, piece_start);
    const LineAnalysis& a = scan.Last();
    const uint64_t piece_end = piece_start + piece.length;
    pieces.emplace_back(piece_start, piece_end);
    for (size_t i = references_before, k = 0; i < facts.references.size(); ++i, ++k) {
      FileFacts::Reference& ref = facts.references[i];
      // Columns count from 1. In "See ~Other~." the first tilde is in column 5, so open is 4 bytes
      // into the piece and close is 4 + 1 + 5 = 10; the range is 4 to 11 and the text's range 5 to
      // 10. The clamps hold both inside the piece when no closing tilde follows.
      const uint64_t open = piece_start + a.references[k].column - 1;
      const uint64_t close = open + 1 + ref.text.length;
      ref.range = {at(open), at(std::min(close + 1, piece_end))};
      ref.text_range = {at(open + 1), at(std::min(close, piece_end))};
    }
    // Only the first piece of a line gets an outline entry; a later piece of a long line merely
    // continues it.
    if (line_start && a.kind != LineKind::kText) {
      const Range whole{at(piece_start), at(piece_end)};
      const TextRef text = facts.Keep(piece.View());
      if (a.kind == LineKind::kTopic) {
        // Taken before the push below, so the size is the slot this entry will have.
        facts.topics.push_back(static_cast<uint32_t>(facts.outline.size()));
      }
      facts.outline.push_back({a.kind, whole.start.line, whole, text});
      // The names are the non-empty parts of the header between its colons, in order.
      const std::string_view header = piece.View();
      // Starts behind the leading colon. In ":A::B" the first name runs from 1 to 2, the two
      // colons are skipped, and the second runs from 4 to the end at 5.
      size_t part = 1;
      for (size_t i = names_before; i < facts.names.size(); ++i) {
        while (part < header.size() && header[part] == kTopicPartSeparator) ++part;
        size_t part_end = header.find(kTopicPartSeparator, part);
        if (part_end == std::string_view::npos) part_end = header.size();
        facts.names[i].range = {at(piece_start + part), at(piece_start + part_end)};
        facts.names[i].topic = static_cast<uint32_t>(facts.topics.size() - 1);
        part = part_end;
      }
    }
    // A line ends after a piece shorter than the capacity.
    line_start = piece.length < kPieceCapacity;
  }
  scan.End();
  for (HelpIndex::Recorded& recorded : sink.TakeRecorded()) {
    const Diagnostic& d = recorded.diagnostic;
    Range range{at(0), at(0)};
    if (d.offset != kUnknownPosition) {
      uint64_t end = d.offset + 1;
      // Columns are used for their difference alone: 5 to 11 makes 6 bytes from the offset.
      if (d.end_column != kUnknownPosition && d.end_column > d.column) {
        end = d.offset + (d.end_column - d.column);
      } else {
        // Without an end of its own, a diagnostic runs to the end of its piece.
        const auto after = std::upper_bound(
            pieces.begin(), pieces.end(), d.offset,
            [](uint64_t offset, const std::pair<uint64_t, uint64_t>& p) { return offset < p.first; });
        // `after` is the first piece that starts past the offset, so the one before it is the
        // piece wanted. The maximum keeps at least one byte when the diagnostic stands at the
        // piece's end.
        if (after != pieces.begin()) end = std::max(end, std::prev(after)->second);
      }
      range = {at(d.offset), at(end)};
    }
    facts.reports.push_back({std::move(recorded), range});
  }
  return facts;
}

bool FileDiagnostic::operator==(const FileDiagnostic& other) const {
  if (range != other.range || severity != other.severity || message != other.message ||
      code != other.code || notes.size() != other.notes.size() ||
      fixes.size() != other.fixes.size()) {
    return false;
  }
  for (size_t i = 0; i < fixes.size(); ++i) {
    if (fixes[i].offset != other.fixes[i].offset || fixes[i].length != other.fixes[i].length ||
        fixes[i].replacement != other.fixes[i].replacement) {
      return false;
    }
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].file != other.notes[i].file || notes[i].range != other.notes[i].range ||
        notes[i].message != other.notes[i].message) {
      return false;
    }
  }
  return true;
}

// A known path gives its id back and leaves its facts alone. Ids of removed files are used again,
// so an id says nothing about file order; Renumber settles that. The facts live behind a pointer,
// so growing files_ does not move them.
int ProjectIndex::AddFile(std::string_view path) {
  if (const auto found = by_path_.find(path); found != by_path_.end()) return found->second;
  int id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = static_cast<int>(files_.size());
    files_.emplace_back();
  }
  files_[id].path = std::string(path);
  files_[id].facts = std::make_unique<FileFacts>();
  by_path_.emplace(std::string(path), id);
  order_stale_ = true;
  return id;
}

std::optional<int> ProjectIndex::FindFile(std::string_view path) const {
  const auto found = by_path_.find(path);
  if (found == by_path_.end()) return std::nullopt;
  return found->second;
}

// Ordinals are made when first needed after a file came or went, so adding many files costs one
// pass and not one each.
void ProjectIndex::Renumber() const {
  if (!order_stale_) return;
  order_stale_ = false;
  int ordinal = 0;
  for (const auto& [path, id] : by_path_) files_[id].ordinal = ordinal++;
}

std::vector<int> ProjectIndex::RemoveFile(int file) {
  std::vector<int> affected;
  const bool had_lines = !files_[file].facts->topic_lines.empty();
  // Unlink reads the facts and the erase below reads the path, so both have to come before the
  // clearing.
  Unlink(file, &affected);
  by_path_.erase(files_[file].path);
  files_[file].path.clear();
  files_[file].facts.reset();
  free_ids_.push_back(file);
  order_stale_ = true;
  if (had_lines) {
    hints_.reset();
    // Runs after Unlink, so references that just lost their last definition count as dangling.
    AddDanglingFiles(affected);
  }
  std::erase(affected, file);
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  return affected;
}

namespace {

// The topic lines of a file as one text, to tell whether the hints may have changed.
std::string TopicLineSignature(const FileFacts& facts) {
  // The line feed keeps lines apart: without it ":A" and ":B" would give the same text as one line
  // ":A:B".
  std::string signature;
  for (const FileFacts::TopicLine& line : facts.topic_lines) {
    signature += facts.View(line.text);
    signature += '\n';
  }
  return signature;
}

}  // namespace

std::vector<int> ProjectIndex::SetFacts(int file, FileFacts facts, bool tell_affected) {
  std::vector<int> affected{file};
  // Compared while the old facts are still in place; they are overwritten below.
  const bool lines_changed = TopicLineSignature(*files_[file].facts) != TopicLineSignature(facts);
  if (lines_changed) hints_.reset();
  if (!tell_affected) {
    Unlink(file, nullptr);
    *files_[file].facts = std::move(facts);
    Link(file, nullptr);
    return affected;
  }
  // Unlink finds the files touched by the old names and Link those touched by the new ones, so a
  // changed name reports both sides. The facts are replaced between the two, as each reads what is
  // stored at that moment.
  Unlink(file, &affected);
  *files_[file].facts = std::move(facts);
  Link(file, &affected);
  // A reference that names no topic gets its hint from every topic line of the project.
  if (lines_changed) AddDanglingFiles(affected);
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  return affected;
}

// The files whose diagnostics depend on one of this file's names: those defining it (their
// duplicates and notes) and those referring to it (whether it resolves).
void ProjectIndex::Unlink(int file, std::vector<int>* affected) {
  const FileFacts& facts = *files_[file].facts;
  // Has to run before the places are erased, or a list that empties would be gone. A file is
  // pushed once for each place; the callers remove the duplicates.
  const auto touch = [&](std::string_view name) {
    if (affected == nullptr) return;
    for (const NameMap* map : {&definers_, &referrers_}) {
      if (const auto found = map->find(name); found != map->end()) {
        for (const Place& place : found->second) affected->push_back(place.file);
      }
    }
  };
  for (const FileFacts::Name& name : facts.names) {
    const std::string_view text = facts.View(name.name);
    touch(text);
    const auto found = definers_.find(text);
    if (found == definers_.end()) continue;
    std::erase_if(found->second, [file](const Place& p) { return p.file == file; });
    // An empty list must not stay: AddDanglingFiles and HasDangling take the mere presence of the
    // key as proof of a definition.
    if (found->second.empty()) definers_.erase(found);
  }
  for (const FileFacts::Reference& ref : facts.references) {
    const auto found = referrers_.find(facts.View(ref.target));
    if (found == referrers_.end()) continue;
    std::erase_if(found->second, [file](const Place& p) { return p.file == file; });
    if (found->second.empty()) referrers_.erase(found);
  }
}

void ProjectIndex::Link(int file, std::vector<int>* affected) {
  const FileFacts& facts = *files_[file].facts;
  for (uint32_t i = 0; i < facts.names.size(); ++i) {
    const std::string_view text = facts.View(facts.names[i].name);
    auto found = definers_.find(text);
    // The key is a string of its own, as a view into the facts would not outlive them; the 0 is
    // the length of the new list.
    if (found == definers_.end()) found = definers_.emplace(std::string(text), 0).first;
    // Kept in file order, so that the first is the definition.
    std::vector<Place>& places = found->second;
    const Place place{file, i};
    places.insert(std::upper_bound(places.begin(), places.end(), place,
                                   [this](const Place& a, const Place& b) { return Before(a, b); }),
                  place);
    if (affected == nullptr) continue;
    // All definers are told, since a new definition can take the first place and turn the former
    // first into a duplicate.
    for (const Place& p : places) affected->push_back(p.file);
    if (const auto refs = referrers_.find(text); refs != referrers_.end()) {
      for (const Place& p : refs->second) affected->push_back(p.file);
    }
  }
  for (uint32_t i = 0; i < facts.references.size(); ++i) {
    const std::string_view target = facts.View(facts.references[i].target);
    auto found = referrers_.find(target);
    if (found == referrers_.end()) found = referrers_.emplace(std::string(target), 0).first;
    // Left unsorted; References sorts its copy when asked.
    found->second.push_back({file, i});
  }
}

const FileFacts* ProjectIndex::Facts(int file) const {
  // Null for an id out of range; a removed file gives null too, as RemoveFile resets its pointer.
  if (file < 0 || file >= static_cast<int>(files_.size())) return nullptr;
  return files_[file].facts.get();
}

std::string_view ProjectIndex::Path(int file) const {
  return files_[file].path;
}

std::vector<int> ProjectIndex::Files() const {
  std::vector<int> files;
  files.reserve(by_path_.size());
  for (const auto& [path, id] : by_path_) files.push_back(id);
  return files;
}

bool ProjectIndex::Before(const Place& a, const Place& b) const {
  // The ordinals may be out of date, so they are renewed before the comparison. Within a file the
  // slot decides, which follows the order of the scan.
  Renumber();
  return std::tie(files_[a.file].ordinal, a.index) < std::tie(files_[b.file].ordinal, b.index);
}

std::optional<ProjectIndex::Place> ProjectIndex::Definition(std::string_view name) const {
  const auto found = definers_.find(name);
  if (found == definers_.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

std::vector<ProjectIndex::Place> ProjectIndex::Definitions(std::string_view name) const {
  const auto found = definers_.find(name);
  if (found == definers_.end()) return {};
  return found->second;
}

std::vector<ProjectIndex::Place> ProjectIndex::References(std::string_view target) const {
  const auto found = referrers_.find(target);
  if (found == referrers_.end()) return {};
  std::vector<Place> places = found->second;
  std::sort(places.begin(), places.end(),
            [this](const Place& a, const Place& b) { return Before(a, b); });
  return places;
}

void ProjectIndex::ForEachName(const std::function<void(std::string_view)>& visit) const {
  for (const auto& [name, places] : definers_) visit(name);
}

void ProjectIndex::AddDanglingFiles(std::vector<int>& files) const {
  for (const auto& [target, places] : referrers_) {
    if (definers_.find(target) != definers_.end()) continue;
    for (const Place& place : places) files.push_back(place.file);
  }
}

bool ProjectIndex::HasDangling(int file) const {
  const FileFacts& facts = *files_[file].facts;
  return std::any_of(facts.references.begin(), facts.references.end(),
                     [&](const FileFacts::Reference& ref) {
                       return definers_.find(facts.View(ref.target)) == definers_.end();
                     });
}

namespace {

// Where a file's facts stand, by the checker's line and column, to find a diagnostic's range.
class FactPlaces {
 public:
  explicit FactPlaces(const FileFacts& facts) : facts_(facts) {
    for (uint32_t i = 0; i < facts.references.size(); ++i) {
      references_.try_emplace(Key(facts.references[i].line, facts.references[i].column), i);
    }
    for (uint32_t i = 0; i < facts.names.size(); ++i) {
      // The names of one header share its line and column, so just the first is kept and RangeOf
      // walks on from it.
      names_.try_emplace(Key(facts.names[i].line, facts.names[i].column), i);
    }
    for (uint32_t i = 0; i < facts.reports.size(); ++i) {
      const Diagnostic& d = facts.reports[i].recorded.diagnostic;
      reports_.try_emplace(Key(d.line, d.column), i);
    }
  }

  Range RangeOf(const Diagnostic& d) const {
    const uint64_t key = Key(d.line, d.column);
    // A reference at the place wins, then a header's name, then a report's own range; failing all
    // three, the result is an empty range at the line's start.
    if (const auto ref = references_.find(key); ref != references_.end()) {
      return facts_.references[ref->second].range;
    }
    // A topic line's diagnostic or note runs from the line's start, where the checker puts
    // it, over the name it names (the first when it names none).
    if (const auto name = names_.find(key); name != names_.end()) {
      const FileFacts::Name* chosen = &facts_.names[name->second];
      // In ":A:B" both names have the same place; a message holding "B" in quotes moves the choice
      // to the second, and the range then runs from the line's start to the end of B. The quotes
      // keep a short name from matching inside a longer one.
      for (uint32_t i = name->second; i < facts_.names.size(); ++i) {
        const FileFacts::Name& n = facts_.names[i];
        if (n.line != d.line || n.column != d.column) break;
        if (d.text.find("\"" + EscapeText(facts_.View(n.name)) + "\"") != std::string::npos) {
          chosen = &n;
          break;
        }
      }
      return {facts_.outline[facts_.topics[chosen->topic]].range.start, chosen->range.end};
    }
    if (const auto report = reports_.find(key); report != reports_.end()) {
      return facts_.reports[report->second].range;
    }
    const auto line = static_cast<uint32_t>(d.line - 1);
    return {{line, 0}, {line, 0}};
  }

 private:
  static uint64_t Key(uint64_t line, uint64_t column) { return line << 32 | (column & 0xFFFFFFFF); }

  const FileFacts& facts_;
  std::unordered_map<uint64_t, uint32_t> references_;
  std::unordered_map<uint64_t, uint32_t> names_;  // the first name at each place
  std::unordered_map<uint64_t, uint32_t> reports_;
};

}  // namespace

const TopicHints& ProjectIndex::Hints() const {
  // A null hints_ means out of date: SetFacts and RemoveFile reset it when topic lines change or
  // go. The reference given back lasts until then.
  if (hints_ != nullptr) return *hints_;
  Renumber();
  hints_ = std::make_unique<TopicHints>();
  std::vector<std::string_view> names;
  for (const auto& [path, id] : by_path_) {
    const FileFacts& f = *files_[id].facts;
    for (const FileFacts::TopicLine& line : f.topic_lines) {
      names.clear();
      for (uint32_t k = 0; k < line.name_count; ++k) {
        names.push_back(f.View(f.line_names[line.first_name + k]));
      }
      hints_->AddTopicLine({id, line.line, line.column, line.offset}, f.View(line.text), names);
    }
  }
  return *hints_;
}

// Tells `index` what it needs to judge `file` as tv2bk-check judges it in the whole project:
// the file's own facts in their order and, of the other files, the first definition of each
// name the file defines or refers to. The topic lines come from Hints.
void ProjectIndex::Replay(HelpIndex& index, int file) const {
  const FileFacts& facts = *files_[file].facts;
  const auto define_first = [&](std::string_view name) {
    const std::optional<Place> first = Definition(name);
    if (!first) return;
    const FileFacts::Name& at = files_[first->file].facts->names[first->index];
    index.DefineName(first->file, at.line, at.column, name, at.offset);
  };
  std::set<std::string_view> own;
  for (const FileFacts::Name& name : facts.names) own.insert(facts.View(name.name));
  for (const std::string_view name : own) {
    // A definition elsewhere that comes first is told before this file's own, so that the file's
    // name is the later one. When this file holds the first, its own events tell it.
    const std::optional<Place> first = Definition(name);
    if (first && first->file != file) define_first(name);
  }
  std::vector<size_t> numbers(facts.reports.size(), 0);  // the index's number of each report
  for (const uint32_t event : facts.events) {
    const uint32_t i = event & ((1U << FileFacts::kEventShift) - 1);
    switch (static_cast<FileFacts::Event>(event >> FileFacts::kEventShift)) {
      case FileFacts::Event::kName: {
        const FileFacts::Name& name = facts.names[i];
        index.DefineName(file, name.line, name.column, facts.View(name.name), name.offset);
        break;
      }
      case FileFacts::Event::kTopicLine:
        break;  // in Hints
      case FileFacts::Event::kReference: {
        const FileFacts::Reference& ref = facts.references[i];
        index.AddReference(file, ref.line, ref.column, facts.View(ref.text),
                           facts.View(ref.target), ref.offset);
        break;
      }
      case FileFacts::Event::kReport: {
        const HelpIndex::Recorded& r = facts.reports[i].recorded;
        const Diagnostic& d = r.diagnostic;
        if (d.severity == Severity::kNote) {
          // `owner` is a slot in the file's reports, but the index numbers its reports anew, so it
          // goes through `numbers`. The owner's event must therefore come before its note's.
          index.Note(numbers[r.owner], file, d.line, d.column, d.text, d.offset);
        } else {
          numbers[i] = index.Report(file, d.line, d.column, d.severity, d.code, d.text);
          Diagnostic& kept = index.Reported(numbers[i]);
          kept.end_column = d.end_column;
          kept.offset = d.offset;
          kept.fixes = d.fixes;
        }
        break;
      }
    }
  }
  // Definitions may follow the references here, as Diagnose calls Finish only after the replay.
  // Each target is told once, so that no name is defined twice from the same place; the file's own
  // names have been told above.
  std::set<std::string_view> targets;
  for (const FileFacts::Reference& ref : facts.references) {
    const std::string_view target = facts.View(ref.target);
    if (own.count(target) == 0 && targets.insert(target).second) define_first(target);
  }
}

std::vector<FileDiagnostic> ProjectIndex::Diagnose(int file) const {
  HelpIndex index;
  // Building the hints goes over every topic line of the project, so it is spared when each
  // reference of the file resolves.
  if (HasDangling(file)) index.UseHints(&Hints());
  Replay(index, file);
  std::vector<FileDiagnostic> out;
  std::unordered_map<int, FactPlaces> places;
  const auto range_of = [&](const Diagnostic& d) {
    auto found = places.find(d.file);
    if (found == places.end()) found = places.try_emplace(d.file, *files_[d.file].facts).first;
    return found->second.RangeOf(d);
  };
  bool keeping = false;
  for (Diagnostic& d : index.Finish()) {
    // A note follows the report it belongs to, and `keeping` tells whether that report was kept;
    // the notes of a dropped report are dropped with it.
    if (d.severity == Severity::kNote) {
      if (keeping && !out.empty()) out.back().notes.push_back({d.file, range_of(d), d.text});
      continue;
    }
    keeping = d.file == file;
    // Reports placed in other files, whose first definitions were replayed as well, are left to
    // the runs for those files.
    if (!keeping) continue;
    FileDiagnostic diagnostic;
    // Comes before the move of d.text below, because RangeOf searches the message for a name.
    diagnostic.range = range_of(d);
    diagnostic.severity = d.severity;
    diagnostic.code = std::string(RuleOf(d.code).id);
    diagnostic.message = std::move(d.text);
    diagnostic.fixes = std::move(d.fixes);
    out.push_back(std::move(diagnostic));
  }
  return out;
}

}  // namespace tv2bk::lsp
