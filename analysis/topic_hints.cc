// SPDX-License-Identifier: MIT
#include "tv2bk/topic_hints.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

#include "markup/markup_rules.h"
#include "markup/markup_scan.h"
#include "tv2bk/diagnostic.h"
#include "tv2bk/line_analysis.h"

namespace tv2bk {
namespace {

// Names shorter than this are only matched ignoring case: two edits make any short name another.
constexpr size_t kMinFuzzyLength = 5;
constexpr size_t kMaxEdits = 2;
constexpr size_t kParts = kMaxEdits + 1;
// A middle part moves by the insertions less the deletions before it; when it is the only part
// left whole, one edit fell before it and one after, so it moved one column at most.
constexpr size_t kMiddleShift = kMaxEdits - 1;
constexpr char kNameColon = ':';
constexpr std::string_view kTilde = "~";

// "@", "^" and the braces as the first rules make them, before any other rule looks at a line.
std::string SingleByteRules(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == kAtChar || byte == kCaretChar) c = static_cast<char>(kBlankChar);
    if (byte == kOpenBraceChar) c = static_cast<char>(kLiteralOpenBrace);
    if (byte == kCloseBraceChar) c = static_cast<char>(kLiteralCloseBrace);
  }
  return out;
}

// Where part `k` of a name of `length` bytes starts (part kParts: where the last ends).
size_t PartStart(size_t length, size_t k) {
  return length * k / kParts;
}

// FNV-1a over the bytes, folded to lower case when asked, mixed with what the key is of.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;
constexpr uint64_t kMix = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kFoldedTag = kParts;  // the "part number" of the key of a whole folded name
constexpr unsigned kTagBits = 8;
constexpr unsigned kFinalShift = 29;  // brings the high bits, which the mix fills, down low

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

uint64_t Key(std::string_view bytes, size_t length, uint64_t tag, bool fold) {
  uint64_t h = std::accumulate(bytes.begin(), bytes.end(), kFnvBasis, [fold](uint64_t v, char c) {
    return (v ^ static_cast<uint8_t>(fold ? Lower(c) : c)) * kFnvPrime;
  });
  h ^= (static_cast<uint64_t>(length) << kTagBits | tag) * kMix;
  return h ^ (h >> kFinalShift);
}

// Which byte values (modulo 64) a name holds. An edit changes at most two of these bits, so two
// names whose bits differ in more than 2 * kMaxEdits places are further apart than kMaxEdits.
constexpr unsigned kSignatureBits = 63;
uint64_t Signature(std::string_view name) {
  return std::accumulate(name.begin(), name.end(), uint64_t{0}, [](uint64_t bits, char c) {
    return bits | uint64_t{1} << (static_cast<uint8_t>(c) & kSignatureBits);
  });
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

constexpr size_t kMaxLengthBit = 63;  // lengths_ holds a bit for lengths below this

constexpr size_t kBand = 2 * kMaxEdits + 1;
constexpr size_t kFar = kMaxEdits + 1;  // any distance beyond kMaxEdits
using BandRow = std::array<size_t, kBand>;

// One cell of the band: the distance of a[0, i) and b[0, col), from the row above (`row`) and
// the cell to its left in this one (`next`, at d - 1).
size_t BandCell(std::string_view a, std::string_view b, size_t i, size_t col, size_t d,
                const BandRow& row, const BandRow& next) {
  if (col == 0) return std::min(i, kFar);
  size_t v = row[d] + (a[i - 1] == b[col - 1] ? 0 : 1);  // diagonal
  if (d + 1 < kBand) v = std::min(v, row[d + 1] + 1);    // a[i - 1] deleted
  if (d > 0) v = std::min(v, next[d - 1] + 1);           // b[col - 1] inserted
  return std::min(v, kFar);
}

// True when `a` and `b` are at most kMaxEdits insertions, deletions or substitutions apart:
// the distance table kept to the diagonal band that such a distance can use.
bool WithinEdits(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  const size_t m = b.size();
  if ((n > m ? n - m : m - n) > kMaxEdits) return false;
  // row[d] is the distance of a[0, i) and b[0, i + d - kMaxEdits).
  BandRow row{};
  BandRow next{};
  for (size_t d = 0; d < kBand; ++d) {
    row[d] = d >= kMaxEdits && d - kMaxEdits <= m ? d - kMaxEdits : kFar;
  }
  for (size_t i = 1; i <= n; ++i) {
    size_t best = kFar;
    for (size_t d = 0; d < kBand; ++d) {
      const size_t j = i + d;  // the column plus kMaxEdits, kept unsigned
      const bool inside = j >= kMaxEdits && j - kMaxEdits <= m;
      next[d] = inside ? BandCell(a, b, i, j - kMaxEdits, d, row, next) : kFar;
      best = std::min(best, next[d]);
    }
    if (best > kMaxEdits) return false;
    row = next;
  }
  return row[m + kMaxEdits - n] <= kMaxEdits;
}

// A reference text that converts to `name`: the source part that defines it, when it does.
std::string ReferenceTo(std::string_view source, std::string_view name) {
  if (source.size() + 2 * kTilde.size() > kShortStringCapacity) return "";
  LineAnalysis analysis;
  std::string line(kTilde);
  line += source;
  line += kTilde;
  AnalyzeLine(ShortString::From(line), analysis);
  const bool leads_there = analysis.reference_count == 1 && analysis.ReferenceText(0) == source &&
                           analysis.ReferenceTarget(0) == name;
  return leads_there ? std::string(source) : "";
}

}  // namespace

std::string_view TopicHints::NameOf(uint32_t name) const {
  return std::string_view(bytes_).substr(names_[name].at, names_[name].name_length);
}

std::string_view TopicHints::SourceOf(uint32_t name) const {
  const Name& n = names_[name];
  return std::string_view(bytes_).substr(n.at + n.name_length, n.source_length);
}

void TopicHints::AddTopicLine(const SourcePlace& at, std::string_view text,
                              std::span<const std::string_view> names,
                              std::span<const bool> first) {
  // The parts between its ":" match the names one to one; empty parts define none.
  size_t from = 0;
  size_t n = 0;
  while (from <= text.size() && n < names.size()) {
    size_t end = text.find(kNameColon, from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from && first[n++]) {
      const std::string_view name = names[n - 1];
      const std::string_view source = text.substr(from, end - from);
      names_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint16_t>(name.size()),
                        static_cast<uint16_t>(source.size()), Signature(name), at});
      bytes_.append(name);
      bytes_.append(source);
      if (name.size() >= kMinFuzzyLength) {
        if (name.size() < kMaxLengthBit) {
          lengths_ |= uint64_t{1} << name.size();
        } else {
          long_names_ = true;
        }
      }
      indexed_ = false;
    }
    from = end + 1;
  }
  // Only a line with a ":" after its first can name what a reference repeats: its text then
  // makes other names than the reference's.
  if (text.find(kNameColon) == std::string_view::npos || names.empty()) return;
  Line line{std::string(text), {}, at};
  for (const std::string_view name : names) line.names.emplace_back(name);
  lines_by_text_.try_emplace(SingleByteRules(text), lines_.size());
  lines_.push_back(std::move(line));
}

void TopicHints::MakeIndex() const {
  entries_.clear();
  for (uint32_t i = 0; i < names_.size(); ++i) {
    const std::string_view name = NameOf(i);
    entries_.push_back({Key(name, name.size(), kFoldedTag, true), i});
    if (name.size() < kMinFuzzyLength) continue;
    for (size_t k = 0; k < kParts; ++k) {
      const size_t start = PartStart(name.size(), k);
      entries_.push_back(
          {Key(name.substr(start, PartStart(name.size(), k + 1) - start), name.size(), k, false),
           i});
    }
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  size_t keys = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i == 0 || entries_[i].key != entries_[i - 1].key) ++keys;
  }
  size_t slots = 1;
  while (slots < 2 * keys) slots *= 2;
  runs_.assign(slots, Run{0, 0, 0});
  for (size_t i = 0; i < entries_.size();) {
    size_t j = i;
    while (j < entries_.size() && entries_[j].key == entries_[i].key) ++j;
    size_t slot = entries_[i].key & (slots - 1);
    while (runs_[slot].count != 0) slot = (slot + 1) & (slots - 1);
    runs_[slot] = {entries_[i].key, static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)};
    i = j;
  }
  indexed_ = true;
}

const TopicHints::Run* TopicHints::RunOf(uint64_t key) const {
  const size_t mask = runs_.size() - 1;
  for (size_t slot = key & mask; runs_[slot].count != 0; slot = (slot + 1) & mask) {
    if (runs_[slot].key == key) return &runs_[slot];
  }
  return nullptr;
}

size_t TopicHints::Probes(std::string_view target, std::span<Probe, kMaxProbes> probes) const {
  static_assert(kMaxProbes == 1 + (2 * kMaxEdits + 1) * (2 + 2 * kMiddleShift + 1));
  size_t count = 0;
  probes[count++] = {Key(target, target.size(), kFoldedTag, true), true};
  const size_t m = target.size();
  for (size_t length = m > kMaxEdits ? m - kMaxEdits : 0; length <= m + kMaxEdits; ++length) {
    if (length < kMinFuzzyLength) continue;
    if (length < kMaxLengthBit ? (lengths_ >> length & 1U) == 0 : !long_names_) continue;
    // The first part stands at the start, the last at the end, the middle one up to
    // kMiddleShift columns either side of its place.
    const size_t first = PartStart(length, 1);
    const size_t middle = PartStart(length, 2) - first;
    const size_t last = length - PartStart(length, 2);
    if (first <= m) probes[count++] = {Key(target.substr(0, first), length, 0, false), false};
    if (last <= m) probes[count++] = {Key(target.substr(m - last), length, 2, false), false};
    for (size_t at = first > kMiddleShift ? first - kMiddleShift : 0;
         at <= first + kMiddleShift && at + middle <= m; ++at) {
      probes[count++] = {Key(target.substr(at, middle), length, 1, false), false};
    }
  }
  return count;
}

void TopicHints::FindClose(std::string_view target, std::vector<uint32_t>& found) const {
  if (!indexed_) MakeIndex();
  if (names_.empty()) return;
  // Every key the target can share with a close name, asked of the table together, so that
  // its slots are fetched side by side.
  std::array<Probe, kMaxProbes> probes;
  const size_t count = Probes(target, probes);
  const size_t mask = runs_.size() - 1;
  for (size_t i = 0; i < count; ++i) __builtin_prefetch(&runs_[probes[i].key & mask]);

  // More candidates than the budget: no hint, whether they hold two close names (a tie) or
  // would take long to tell.
  std::array<std::pair<const Run*, bool>, kMaxProbes> runs;
  size_t found_runs = 0;
  size_t candidates = 0;
  for (size_t i = 0; i < count; ++i) {
    if (const Run* run = RunOf(probes[i].key)) {
      runs[found_runs++] = {run, probes[i].folded};
      candidates += run->count;
    }
  }
  if (candidates > budget_) return;
  const uint64_t signature = Signature(target);
  for (size_t i = 0; i < found_runs && found.size() < 2; ++i) {
    const Run& run = *runs[i].first;
    for (uint32_t e = run.start; e < run.start + run.count && found.size() < 2; ++e) {
      const uint32_t name = entries_[e].name;
      if (std::find(found.begin(), found.end(), name) != found.end()) continue;
      const std::string_view n = NameOf(name);
      const bool close = runs[i].second ? EqualIgnoringCase(n, target)
                                        : std::popcount(names_[name].signature ^ signature) <=
                                                  int{2 * kMaxEdits} &&
                                              WithinEdits(n, target);
      if (close) found.push_back(name);
    }
  }
}

TopicHint TopicHints::LineHint(const Line& line) {
  TopicHint hint{TopicHint::Kind::kTopicLine, line.at, "", ""};
  std::string names;
  for (size_t i = 0; i < line.names.size(); ++i) {
    if (i > 0) names += i + 1 == line.names.size() ? " and " : ", ";
    names += QuoteText(line.names[i]);
  }
  // Built by appending: g++ 12 at -O2 warns falsely (-Wrestrict) on a literal + a string.
  std::string source(1, kNameColon);
  source += line.text;
  hint.message = "topic line ";
  hint.message += QuoteText(source);
  hint.message += " defines ";
  hint.message += names;
  hint.message += R"(; a ":" in a reference becomes \xF7)";
  return hint;
}

TopicHint TopicHints::ClosestHint(uint32_t name) const {
  std::string message = "did you mean ";
  message += QuoteText(SourceOf(name));
  message += '?';
  return {TopicHint::Kind::kClosest, names_[name].place, std::move(message),
          ReferenceTo(SourceOf(name), NameOf(name))};
}

TopicHint TopicHints::Find(std::string_view text, std::string_view target) const {
  if (!lines_by_text_.empty()) {
    const auto line = lines_by_text_.find(SingleByteRules(text));
    if (line != lines_by_text_.end()) return LineHint(lines_[line->second]);
  }
  std::vector<uint32_t> found;
  FindClose(target, found);
  if (found.size() != 1) return {};
  return ClosestHint(found.front());
}

}  // namespace tv2bk
