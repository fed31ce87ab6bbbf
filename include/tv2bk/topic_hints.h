// SPDX-License-Identifier: MIT
// Hints for a reference that names no topic: the topic line whose text the reference repeats
// (its ":" made other names), or else the one defined name close to the target (equal ignoring
// case, or at most two edits away for names of five characters or more). Allocates per topic
// name; a search that meets too many candidates gives no hint rather than taking long.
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
  // `names` are the names the line defines, in order. A name defined before is not kept again.
  void AddTopicLine(const SourcePlace& at, std::string_view text,
                    std::span<const std::string_view> names);

  // The hint for a reference whose input text is `text` and whose target, a name no topic
  // defines, is `target`.
  TopicHint Find(std::string_view text, std::string_view target) const;

 private:
  struct Name {
    std::string name;
    std::string source;  // the part of its topic line that defines it
    SourcePlace at;
  };
  struct Line {
    std::string text;  // after ":", as the source holds it
    std::vector<size_t> names;
    SourcePlace at;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;

  TopicHint LineHint(const Line& line) const;
  TopicHint ClosestHint(size_t name) const;
  // Adds each name close to `target` to `found` (distinct, in the order met); stops at two.
  void FindClose(std::string_view target, std::vector<size_t>& found) const;

  size_t budget_;
  std::vector<Name> names_;
  std::vector<Line> lines_;
  Map known_;          // name -> its index in names_
  Map lines_by_text_;  // a topic line's text, the single-byte rules applied -> index in lines_
  std::unordered_map<std::string, std::vector<size_t>, Hash, std::equal_to<>> folded_;
  // Each name of kMinFuzzyLength or more is cut into three parts; one part survives any two
  // edits in place, give or take two columns. The key hashes the name's length, the part's
  // number and its bytes.
  std::unordered_multimap<uint64_t, size_t> parts_;
};

}  // namespace tv2bk

#endif  // TV2BK_TOPIC_HINTS_H_
