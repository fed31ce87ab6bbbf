// SPDX-License-Identifier: MIT
#include "lsp/project_index.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"

namespace tv2bk::lsp {
namespace {

constexpr int kPieceCapacity = kShortStringCapacity;
constexpr char kTopicPartSeparator = ':';
constexpr uint8_t kLineFeed = '\n';

uint32_t Event(FileFacts::Event kind, size_t index) {
  return static_cast<uint32_t>(kind) << FileFacts::kEventShift | static_cast<uint32_t>(index);
}

// Takes the scan's facts in order; the positions are filled in by the caller, which knows
// where the piece being scanned stands.
class Recorder : public HelpIndexRecorder {
 public:
  explicit Recorder(FileFacts& facts) : facts_(facts) {}
  void OnName(int /*file*/, uint64_t line, uint64_t column, std::string_view name) override {
    facts_.events.push_back(Event(FileFacts::Event::kName, facts_.names.size()));
    facts_.names.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                            facts_.Keep(name), {}, 0});
  }
  void OnReference(int /*file*/, uint64_t line, uint64_t column, std::string_view text,
                   std::string_view target) override {
    facts_.events.push_back(Event(FileFacts::Event::kReference, facts_.references.size()));
    const TextRef kept_text = facts_.Keep(text);
    facts_.references.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                                 kept_text, facts_.Keep(target), {}, {}});
  }
  void OnReport(int /*file*/, uint64_t line, uint64_t column, Severity severity,
                std::string text) override {
    facts_.events.push_back(Event(FileFacts::Event::kReport, facts_.reports.size()));
    facts_.reports.push_back({static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                              severity, facts_.Keep(text), {}});
  }

 private:
  FileFacts& facts_;
};

// The code a checker's text ends with, "... [code]", split off.
void SplitCode(std::string text, std::string& message, std::string& code) {
  const size_t open = text.rfind(" [");
  if (!text.empty() && text.back() == ']' && open != std::string::npos &&
      text.find(' ', open + 2) == std::string::npos) {
    code = text.substr(open + 2, text.size() - open - 3);
    text.resize(open);
  }
  message = std::move(text);
}

}  // namespace

TextRef FileFacts::Keep(std::string_view text) {
  const TextRef ref{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(text.size())};
  strings.append(text);
  return ref;
}

FileFacts ScanFacts(const SourceText& source, PositionUnit unit) {
  FileFacts facts;
  facts.line_count = source.LineCount();
  const std::string_view bytes = source.saved();
  HelpIndex sink;
  Recorder recorder(facts);
  sink.RecordInto(&recorder);
  FileScan scan(sink, 0);
  const auto at = [&](size_t offset) { return source.PositionOfSaved(offset, unit); };

  // The checker's lines start at offset 0 and after each CR (with its LF): their starts give
  // each fact's offset in the saved bytes from its line and column.
  std::vector<size_t> line_starts{0};
  size_t done_reports = 0;
  ShortString piece;
  size_t piece_start = 0;
  bool line_start = true;
  auto place_reports = [&](size_t line_end) {
    for (; done_reports < facts.reports.size(); ++done_reports) {
      FileFacts::Report& report = facts.reports[done_reports];
      const size_t line_offset = line_starts[std::min<size_t>(report.line, line_starts.size()) - 1];
      const size_t offset = std::min(line_offset + report.column - 1, bytes.size());
      // A lone tilde or line feed is its byte; anything else runs to the end of its piece.
      size_t end = std::min(line_end, line_offset + ((offset - line_offset) / kPieceCapacity + 1) *
                                                        kPieceCapacity);
      if (offset < bytes.size() &&
          (bytes[offset] == '~' || static_cast<uint8_t>(bytes[offset]) == kLineFeed)) {
        end = offset + 1;
      }
      if (end <= offset) end = std::min(offset + 1, bytes.size());
      report.range = {at(offset), at(end)};
    }
  };
  while (piece_start < bytes.size()) {
    const size_t next = NextPiece(bytes, piece_start, piece);
    const size_t names_before = facts.names.size();
    const size_t references_before = facts.references.size();
    scan.AddPiece(piece);
    const LineAnalysis& a = scan.Last();
    const size_t piece_end = piece_start + piece.length;
    for (size_t i = references_before, k = 0; i < facts.references.size(); ++i, ++k) {
      FileFacts::Reference& ref = facts.references[i];
      const size_t open = piece_start + a.references[k].column - 1;
      const size_t close = open + 1 + ref.text.length;
      ref.range = {at(open), at(std::min(close + 1, piece_end))};
      ref.text_range = {at(open + 1), at(std::min(close, piece_end))};
    }
    if (line_start && a.kind != LineKind::kText) {
      const Range whole{at(piece_start), at(piece_end)};
      const TextRef text = a.kind == LineKind::kHeading
                               ? facts.Keep(a.converted.View())
                               : facts.Keep(std::string_view(
                                     reinterpret_cast<const char*>(piece.chars), piece.length));
      if (a.kind == LineKind::kTopic) facts.topics.push_back(facts.outline.size());
      facts.outline.push_back({a.kind, whole.start.line, whole, text});
      // The names are the non-empty parts of the header between its colons, in order.
      const std::string_view header(reinterpret_cast<const char*>(piece.chars), piece.length);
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
    if (line_start) {
      place_reports(piece_end);
      line_starts.push_back(next);
    }
    piece_start = next;
  }
  scan.End();
  place_reports(bytes.size());
  return facts;
}

bool FileDiagnostic::operator==(const FileDiagnostic& other) const {
  if (range != other.range || severity != other.severity || message != other.message ||
      code != other.code || notes.size() != other.notes.size()) {
    return false;
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].file != other.notes[i].file || notes[i].range != other.notes[i].range ||
        notes[i].message != other.notes[i].message) {
      return false;
    }
  }
  return true;
}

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
  Renumber();
  return id;
}

std::optional<int> ProjectIndex::FindFile(std::string_view path) const {
  const auto found = by_path_.find(path);
  if (found == by_path_.end()) return std::nullopt;
  return found->second;
}

void ProjectIndex::Renumber() {
  int ordinal = 0;
  for (const auto& [path, id] : by_path_) files_[id].ordinal = ordinal++;
}

std::vector<int> ProjectIndex::RemoveFile(int file) {
  std::vector<int> affected;
  Unlink(file, affected);
  by_path_.erase(files_[file].path);
  files_[file].path.clear();
  files_[file].facts.reset();
  free_ids_.push_back(file);
  Renumber();
  std::erase(affected, file);
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  return affected;
}

std::vector<int> ProjectIndex::SetFacts(int file, FileFacts facts) {
  std::vector<int> affected{file};
  Unlink(file, affected);
  *files_[file].facts = std::move(facts);
  Link(file, affected);
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  return affected;
}

// The files whose diagnostics depend on one of this file's names: those defining it (their
// duplicates and notes) and those referring to it (whether it resolves).
void ProjectIndex::Unlink(int file, std::vector<int>& affected) {
  const FileFacts& facts = *files_[file].facts;
  const auto touch = [&](std::string_view name) {
    for (const NameMap* map : {&definers_, &referrers_}) {
      if (const auto found = map->find(name); found != map->end()) {
        for (const Place& place : found->second) affected.push_back(place.file);
      }
    }
  };
  for (const FileFacts::Name& name : facts.names) {
    const std::string_view text = facts.View(name.name);
    touch(text);
    const auto found = definers_.find(text);
    if (found == definers_.end()) continue;
    std::erase_if(found->second, [file](const Place& p) { return p.file == file; });
    if (found->second.empty()) definers_.erase(found);
  }
  for (const FileFacts::Reference& ref : facts.references) {
    const auto found = referrers_.find(facts.View(ref.target));
    if (found == referrers_.end()) continue;
    std::erase_if(found->second, [file](const Place& p) { return p.file == file; });
    if (found->second.empty()) referrers_.erase(found);
  }
}

void ProjectIndex::Link(int file, std::vector<int>& affected) {
  const FileFacts& facts = *files_[file].facts;
  for (uint32_t i = 0; i < facts.names.size(); ++i) {
    const std::string_view text = facts.View(facts.names[i].name);
    auto found = definers_.find(text);
    if (found == definers_.end()) found = definers_.emplace(std::string(text), 0).first;
    found->second.push_back({file, i});
    for (const Place& place : found->second) affected.push_back(place.file);
    if (const auto refs = referrers_.find(text); refs != referrers_.end()) {
      for (const Place& place : refs->second) affected.push_back(place.file);
    }
  }
  for (uint32_t i = 0; i < facts.references.size(); ++i) {
    const std::string_view target = facts.View(facts.references[i].target);
    auto found = referrers_.find(target);
    if (found == referrers_.end()) found = referrers_.emplace(std::string(target), 0).first;
    found->second.push_back({file, i});
  }
}

const FileFacts* ProjectIndex::Facts(int file) const {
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
  return std::tie(files_[a.file].ordinal, a.index) < std::tie(files_[b.file].ordinal, b.index);
}

std::optional<ProjectIndex::Place> ProjectIndex::Definition(std::string_view name) const {
  const auto found = definers_.find(name);
  if (found == definers_.end() || found->second.empty()) return std::nullopt;
  return *std::min_element(found->second.begin(), found->second.end(),
                           [this](const Place& a, const Place& b) { return Before(a, b); });
}

std::vector<ProjectIndex::Place> ProjectIndex::Definitions(std::string_view name) const {
  const auto found = definers_.find(name);
  if (found == definers_.end()) return {};
  std::vector<Place> places = found->second;
  std::sort(places.begin(), places.end(),
            [this](const Place& a, const Place& b) { return Before(a, b); });
  return places;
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

Range ProjectIndex::RangeOf(int file, uint64_t line, uint64_t column,
                            std::string_view text) const {
  const FileFacts& facts = *files_[file].facts;
  for (const FileFacts::Report& report : facts.reports) {
    if (report.line == line && report.column == column && facts.View(report.text) == text) {
      return report.range;
    }
  }
  for (const FileFacts::Reference& ref : facts.references) {
    if (ref.line == line && ref.column == column) return ref.range;
  }
  const FileFacts::Name* first = nullptr;
  for (const FileFacts::Name& name : facts.names) {
    if (name.line != line || name.column != column) continue;
    if (first == nullptr) first = &name;
    if (text.find("\"" + EscapeText(facts.View(name.name)) + "\"") != std::string_view::npos) {
      first = &name;
      break;
    }
  }
  // A name's diagnostic runs from its header's start, where the checker puts it, over the name.
  if (first != nullptr) return {facts.outline[facts.topics[first->topic]].range.start, first->range.end};
  return {{static_cast<uint32_t>(line - 1), 0}, {static_cast<uint32_t>(line - 1), 0}};
}

std::vector<FileDiagnostic> ProjectIndex::Diagnose(int file) const {
  const FileFacts& facts = *files_[file].facts;
  HelpIndex index;
  const auto define_first = [&](std::string_view name) {
    const std::optional<Place> first = Definition(name);
    if (!first) return;
    const FileFacts::Name& at = files_[first->file].facts->names[first->index];
    index.DefineName(first->file, at.line, at.column, name);
  };
  // The names this file defines that an earlier file defined first.
  std::set<std::string_view> own;
  for (const FileFacts::Name& name : facts.names) {
    const std::string_view text = facts.View(name.name);
    if (!own.insert(text).second) continue;
    const std::optional<Place> first = Definition(text);
    if (first && first->file != file) define_first(text);
  }
  for (const uint32_t event : facts.events) {
    const uint32_t i = event & ((1U << FileFacts::kEventShift) - 1);
    switch (static_cast<FileFacts::Event>(event >> FileFacts::kEventShift)) {
      case FileFacts::Event::kName: {
        const FileFacts::Name& name = facts.names[i];
        index.DefineName(file, name.line, name.column, facts.View(name.name));
        break;
      }
      case FileFacts::Event::kReference: {
        const FileFacts::Reference& ref = facts.references[i];
        index.AddReference(file, ref.line, ref.column, facts.View(ref.text),
                           facts.View(ref.target));
        break;
      }
      case FileFacts::Event::kReport: {
        const FileFacts::Report& report = facts.reports[i];
        index.Report(file, report.line, report.column, report.severity,
                     std::string(facts.View(report.text)));
        break;
      }
    }
  }
  // The names its references lead to that only other files define.
  std::set<std::string_view> targets;
  for (const FileFacts::Reference& ref : facts.references) {
    const std::string_view target = facts.View(ref.target);
    if (own.count(target) == 0 && targets.insert(target).second) define_first(target);
  }

  std::vector<FileDiagnostic> out;
  bool keeping = false;
  for (Diagnostic& d : index.Finish()) {
    if (d.severity == Severity::kNote) {
      if (keeping && !out.empty()) {
        std::string message, code;
        SplitCode(d.text, message, code);
        out.back().notes.push_back({d.file, RangeOf(d.file, d.line, d.column, d.text), message});
      }
      continue;
    }
    keeping = d.file == file;
    if (!keeping) continue;
    FileDiagnostic diagnostic;
    diagnostic.range = RangeOf(file, d.line, d.column, d.text);
    diagnostic.severity = d.severity;
    SplitCode(std::move(d.text), diagnostic.message, diagnostic.code);
    out.push_back(std::move(diagnostic));
  }
  return out;
}

}  // namespace tv2bk::lsp
