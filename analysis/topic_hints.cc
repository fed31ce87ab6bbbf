// SPDX-License-Identifier: MIT
#include "tv2bk/topic_hints.h"

#include <algorithm>
#include <array>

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
constexpr char kNameColon = ':';
constexpr std::string_view kTilde = "~";

// "@", "^" and the braces as the first rules make them, before any other rule looks at a line.
std::string SingleByteRules(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == kAtChar || byte == kCaretChar) c = static_cast<char>(rules::kBlankChar);
    if (byte == kOpenBraceChar) c = static_cast<char>(kLiteralOpenBrace);
    if (byte == kCloseBraceChar) c = static_cast<char>(kLiteralCloseBrace);
  }
  return out;
}

std::string Folded(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Where part `k` of a name of `length` bytes starts and ends.
size_t PartStart(size_t length, size_t k) {
  return length * k / kParts;
}

uint64_t PartKey(size_t length, size_t k, std::string_view bytes) {
  const uint64_t h = std::hash<std::string_view>{}(bytes);
  return h ^ (static_cast<uint64_t>(length) << 8U | k) * 0x9E3779B97F4A7C15ULL;
}

// True when `a` and `b` are at most kMaxEdits insertions, deletions or substitutions apart:
// the distance table kept to the diagonal band that such a distance can use.
bool WithinEdits(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  const size_t m = b.size();
  if ((n > m ? n - m : m - n) > kMaxEdits) return false;
  constexpr size_t kBand = 2 * kMaxEdits + 1;
  constexpr size_t kFar = kMaxEdits + 1;
  // row[j - i + kMaxEdits] is the distance of a[0, i) and b[0, j).
  std::array<size_t, kBand> row{};
  std::array<size_t, kBand> next{};
  for (size_t d = 0; d < kBand; ++d) {
    row[d] = d >= kMaxEdits && d - kMaxEdits <= m ? d - kMaxEdits : kFar;
  }
  for (size_t i = 1; i <= n; ++i) {
    size_t best = kFar;
    for (size_t d = 0; d < kBand; ++d) {
      const size_t j = i + d;  // j - kMaxEdits, kept unsigned
      if (j < kMaxEdits || j - kMaxEdits > m) {
        next[d] = kFar;
        continue;
      }
      const size_t col = j - kMaxEdits;
      size_t v = kFar;
      if (col == 0) {
        v = i;
      } else {
        v = row[d] + (a[i - 1] == b[col - 1] ? 0 : 1);       // diagonal
        if (d + 1 < kBand) v = std::min(v, row[d + 1] + 1);  // a[i - 1] deleted
        if (d > 0) v = std::min(v, next[d - 1] + 1);         // b[col - 1] inserted
      }
      next[d] = std::min(v, kFar);
      best = std::min(best, next[d]);
    }
    if (best > kMaxEdits) return false;
    row = next;
  }
  return row[m + kMaxEdits - n] <= kMaxEdits;
}

std::string Quoted(std::string_view text) {
  return "\"" + EscapeText(text) + "\"";
}

// A reference text that converts to `name`: the source part that defines it, when it does.
std::string ReferenceTo(std::string_view source, std::string_view name) {
  if (source.size() + 2 * kTilde.size() > kShortStringCapacity) return "";
  LineAnalysis analysis;
  AnalyzeLine(ShortString::From(std::string(kTilde) + std::string(source) + std::string(kTilde)),
              analysis);
  const bool leads_there = analysis.reference_count == 1 && analysis.ReferenceText(0) == source &&
                           analysis.ReferenceTarget(0) == name;
  return leads_there ? std::string(source) : "";
}

}  // namespace

void TopicHints::AddTopicLine(const SourcePlace& at, std::string_view text,
                              std::span<const std::string_view> names) {
  Line line{std::string(text), {}, at};
  // The parts between its ":" match the names one to one; empty parts define none.
  size_t from = 0;
  size_t n = 0;
  while (from <= text.size() && n < names.size()) {
    size_t end = text.find(kNameColon, from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from) {
      const std::string_view name = names[n++];
      const auto [known, inserted] = known_.try_emplace(std::string(name), names_.size());
      if (inserted) {
        names_.push_back({std::string(name), std::string(text.substr(from, end - from)), at});
        folded_[Folded(name)].push_back(known->second);
        if (name.size() >= kMinFuzzyLength) {
          for (size_t k = 0; k < kParts; ++k) {
            const size_t start = PartStart(name.size(), k);
            parts_.emplace(
                PartKey(name.size(), k, name.substr(start, PartStart(name.size(), k + 1) - start)),
                known->second);
          }
        }
      }
      line.names.push_back(known->second);
    }
    from = end + 1;
  }
  lines_by_text_.try_emplace(SingleByteRules(text), lines_.size());
  lines_.push_back(std::move(line));
}

void TopicHints::FindClose(std::string_view target, std::vector<size_t>& found) const {
  const auto add = [&found](size_t name) {
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  };
  if (const auto same = folded_.find(Folded(target)); same != folded_.end()) {
    for (const size_t name : same->second) add(name);
  }
  if (found.size() >= 2 || target.size() + kMaxEdits < kMinFuzzyLength) return;
  size_t checked = 0;
  const size_t shortest =
      std::max(kMinFuzzyLength, target.size() - std::min(target.size(), kMaxEdits));
  for (size_t length = shortest; length <= target.size() + kMaxEdits; ++length) {
    for (size_t k = 0; k < kParts; ++k) {
      const size_t start = PartStart(length, k);
      const size_t part = PartStart(length, k + 1) - start;
      // The part stands in the target up to kMaxEdits columns either side of its place.
      for (size_t at = start > kMaxEdits ? start - kMaxEdits : 0;
           at <= start + kMaxEdits && at + part <= target.size(); ++at) {
        const auto [first, last] = parts_.equal_range(PartKey(length, k, target.substr(at, part)));
        for (auto hit = first; hit != last; ++hit) {
          if (++checked > budget_) {
            found.clear();  // too common to tell: no hint
            return;
          }
          const Name& candidate = names_[hit->second];
          if (candidate.name.size() == length && WithinEdits(candidate.name, target)) {
            add(hit->second);
            if (found.size() >= 2) return;
          }
        }
      }
    }
  }
}

TopicHint TopicHints::LineHint(const Line& line) const {
  TopicHint hint{TopicHint::Kind::kTopicLine, line.at, "", ""};
  std::string names;
  for (size_t i = 0; i < line.names.size(); ++i) {
    if (i > 0) names += i + 1 == line.names.size() ? " and " : ", ";
    names += Quoted(names_[line.names[i]].name);
  }
  hint.message = "topic line " + Quoted(std::string(1, kNameColon) + line.text) + " defines " +
                 names + "; a \":\" in a reference becomes \\xF7";
  return hint;
}

TopicHint TopicHints::ClosestHint(size_t name) const {
  const Name& n = names_[name];
  return {TopicHint::Kind::kClosest, n.at, "did you mean " + Quoted(n.source) + "?",
          ReferenceTo(n.source, n.name)};
}

TopicHint TopicHints::Find(std::string_view text, std::string_view target) const {
  if (const auto line = lines_by_text_.find(SingleByteRules(text)); line != lines_by_text_.end()) {
    if (!lines_[line->second].names.empty()) return LineHint(lines_[line->second]);
  }
  std::vector<size_t> found;
  FindClose(target, found);
  if (found.size() != 1) return {};
  return ClosestHint(found.front());
}

}  // namespace tv2bk
