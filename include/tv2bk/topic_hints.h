// SPDX-License-Identifier: MIT
// Hints for a reference that names no topic: the topic line whose text the reference repeats
// (its ":" made other names), or else the one defined name close to the target (equal ignoring
// case, or at most two edits away for names of five characters or more). Allocates per topic
// name; a search that meets too many candidates gives no hint rather than taking long, and a
// hint is never given where another name is as close.
#ifndef TV2BK_TOPIC_HINTS_H_
#define TV2BK_TOPIC_HINTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv2bk {

// Where something stands in a project's file: its number, line, byte column and byte offset
// (the last may be kUnknownPosition of tv2bk/diagnostic.h).
struct SourcePlace {
  int file = 0;
  uint64_t line = 1;
  uint64_t column = 1;
  uint64_t offset = 0;
};

struct TopicHint {
  enum class Kind : uint8_t { kNone, kTopicLine, kClosest };
  Kind kind = Kind::kNone;
  SourcePlace at;           // the topic line the note stands at
  std::string message;      // the note's text, plain ASCII
  std::string replacement;  // kClosest: a reference text that converts to the name, or empty
};

class TopicHints {
 public:
  // A search checks at most `budget` candidates for one reference, then gives no hint.
  static constexpr size_t kDefaultBudget = 256;
  explicit TopicHints(size_t budget = kDefaultBudget) : budget_(budget) {}

  // A topic line at `at`: `text` is the line after its ":", as the source holds it, and
  // `names` are the names the line defines, in order; `first[i]` says whether the project
  // defines names[i] here first (only a first definition is a candidate).
  void AddTopicLine(const SourcePlace& at, std::string_view text,
                    std::span<const std::string_view> names, std::span<const bool> first);

  // The hint for a reference whose input text is `text` and whose target, a name no topic
  // defines, is `target`.
  TopicHint Find(std::string_view text, std::string_view target) const;

 private:
  struct Name {
    uint32_t at;  // where its bytes start in bytes_: the name, then its source
    uint16_t name_length;
    uint16_t source_length;  // the part of its topic line that defines it
    uint64_t signature;      // which byte values it holds, modulo 64
    SourcePlace place;
  };
  struct Line {
    std::string text;  // after ":", as the source holds it
    std::vector<std::string> names;
    SourcePlace at;
  };
  // The keys of the search: a hash of a name ignoring case, and of each of the three parts of a
  // name of kMinFuzzyLength or more (one part survives any two edits in place, give or take two
  // columns), with the name's number. Sorted by key, with the start and count of each key's run
  // in a table addressed by the key's low bits; made at the first search.
  struct Entry {
    uint64_t key;
    uint32_t name;
  };
  struct Run {
    uint64_t key;
    uint32_t start;
    uint32_t count;  // 0: an empty slot
  };

  std::string_view NameOf(uint32_t name) const;
  std::string_view SourceOf(uint32_t name) const;
  void MakeIndex() const;
  const Run* RunOf(uint64_t key) const;
  static TopicHint LineHint(const Line& line);
  // The keys a name close to `target` may share with it, and whether each is of a whole
  // folded name; gives how many.
  struct Probe {
    uint64_t key;
    bool folded;
  };
  // The folded name, then for each of five lengths the first, the last and the middle part at
  // three places.
  static constexpr size_t kMaxProbes = 26;
  size_t Probes(std::string_view target, std::span<Probe, kMaxProbes> probes) const;
  TopicHint ClosestHint(uint32_t name) const;
  // Adds each name close to `target` to `found` (distinct); stops at two. Clears `found` when
  // the search gave up.
  void FindClose(std::string_view target, std::vector<uint32_t>& found) const;

  size_t budget_;
  std::string bytes_;
  std::vector<Name> names_;
  std::vector<Line> lines_;  // only those holding a ":" after the first, which rename a name
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> lines_by_text_;
  uint64_t lengths_ = 0;     // bit L set: some name of length L (L < 64) is searched by its parts
  bool long_names_ = false;  // some name of 64 or more is
  mutable std::vector<Entry> entries_;
  mutable std::vector<Run> runs_;
  mutable bool indexed_ = false;
};

}  // namespace tv2bk

#endif  // TV2BK_TOPIC_HINTS_H_
