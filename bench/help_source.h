// A generator of realistic help sources in the Tavimo markup, for the benchmarks: topics,
// headings, prose with cross-references, tab-indented lists and the occasional @ ^ { } and
// tilde oddity, every line ended by CR LF. Deterministic: the same seed gives the same bytes.
#ifndef TV2BK_BENCH_HELP_SOURCE_H_
#define TV2BK_BENCH_HELP_SOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tv2bk::bench {

// The prose width that gives prose lines of 40 to 80 bytes, the usual mix.
inline constexpr uint32_t kDefaultProseWidth = 60;

class HelpSourceGenerator {
 public:
  // Prose lines aim at two thirds to four thirds of `prose_width` bytes (3 or more); a width
  // changes the average line length, everything else stays as it is.
  explicit HelpSourceGenerator(uint64_t seed = 1, uint32_t prose_width = kDefaultProseWidth);

  // Appends the next line and its CR LF to `out`. Most lines are prose; topics, headings and
  // blank lines between paragraphs are shorter, a rare long line is longer.
  void AppendLine(std::string& out);

 private:
  uint64_t Next();
  // A number from 0 to n - 1.
  uint32_t Below(uint32_t n);
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  void StartTopic();
  void AppendTopic(std::string& out);
  void AppendHeading(std::string& out);
  void AppendProse(std::string& out);
  void AppendListItem(std::string& out);
  void AppendLongLine(std::string& out);
  // One word or markup token of prose.
  void AppendToken(std::string& out);
  const std::string& AnyTopicName();

  uint64_t state_;
  uint32_t prose_width_;
  std::vector<std::string> topic_names_;
  int topic_ = 0;
  // What the current topic still has to say: lines left in the paragraph, paragraphs left.
  int paragraph_lines_ = 0;
  int paragraphs_ = 0;
  bool in_list_ = false;
  enum class Phase { kTopic, kHeading, kBlankAfterHeading, kBody } phase_ = Phase::kTopic;
};

}  // namespace tv2bk::bench

#endif  // TV2BK_BENCH_HELP_SOURCE_H_
