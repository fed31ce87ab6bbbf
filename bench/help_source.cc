/*
 * Writes an endless help source, one line per call, as a small state machine: a topic line, a
 * heading, a blank line, then paragraphs of body lines, each closed by a blank line, until the
 * topic's paragraphs run out and the next topic begins. Random choices draw from one 64-bit state,
 * so the text depends on the seed, the width and the order of the draws; adding or moving a draw
 * changes what follows. The constructor draws first, building the pool of names that topic lines
 * and references share.
 */
#include "bench/help_source.h"

#include <array>
#include <string_view>

namespace tv2bk::bench {
namespace {

constexpr int kTopicNameCount = 400;
constexpr uint32_t kMinProseWidth = 3;
constexpr std::string_view kLineEnd = "\r\n";

// The declared size has to match the list: a missing word would leave an empty view at the end
// that still gets drawn, while an extra one does not compile.
constexpr std::array<std::string_view, 48> kTitleWords = {
    "File",   "Edit",    "Search",  "Replace", "Window",  "Help",   "Options", "Print",
    "Open",   "Save",    "Close",   "Block",   "Cursor",  "Keys",   "Macro",   "Screen",
    "Colors", "Mouse",   "Compile", "Run",     "Debug",   "Watch",  "Break",   "Point",
    "Tools",  "Project", "Make",    "Link",    "Library", "Path",   "Drive",   "Page",
    "Setup",  "Margin",  "Tab",     "Indent",  "Undo",    "Redo",   "Clip",    "Board",
    "Menu",   "Dialog",  "Status",  "Line",    "Column",  "Insert", "Delete",  "Index",
};

constexpr std::array<std::string_view, 96> kWords = {
    "the",    "a",       "of",       "to",     "and",     "in",      "is",     "it",      "you",
    "that",   "for",     "on",       "with",   "as",      "this",    "be",     "at",      "by",
    "or",     "from",    "when",     "which",  "not",     "can",     "text",   "file",    "line",
    "block",  "cursor",  "window",   "screen", "key",     "press",   "select", "choose",  "type",
    "open",   "save",    "close",    "menu",   "command", "option",  "dialog", "box",     "field",
    "list",   "button",  "mark",     "copy",   "move",    "delete",  "insert", "search",  "replace",
    "find",   "next",    "previous", "first",  "last",    "current", "new",    "old",     "name",
    "path",   "drive",   "disk",     "memory", "printer", "page",    "margin", "column",  "tab",
    "indent", "word",    "letter",   "shown",  "changed", "kept",    "lost",   "whole",   "part",
    "start",  "end",     "top",      "bottom", "left",    "right",   "back",   "setting", "default",
    "setup",  "program", "editor",   "help",   "topic",   "keys",
};

// Endings that make a topic name exercise the name encoding: "-" doubles, "." "?" "(" ")" "*"
// become letters, "," ":" and blanks change.
constexpr std::array<std::string_view, 10> kNameDecorations = {
    "", "", "", "...", "?", " (F2)", " (Quick List)", ": Setup", ", Save", " * All",
};

}  // namespace

// All names exist before the first line is written, so a reference can point at a topic whose own
// line comes later.
HelpSourceGenerator::HelpSourceGenerator(uint64_t seed, uint32_t prose_width)
    : state_(seed), prose_width_(prose_width < kMinProseWidth ? kMinProseWidth : prose_width) {
  topic_names_.reserve(kTopicNameCount);
  for (int i = 0; i < kTopicNameCount; ++i) {
    std::string name(kTitleWords[Below(kTitleWords.size())]);
    const int words = 1 + static_cast<int>(Below(3));
    for (int w = 1; w < words; ++w) {
      name += OneIn(4) ? "-" : " ";
      name += kTitleWords[Below(kTitleWords.size())];
    }
    // Three of the ten endings are empty, so about three names in ten stay undecorated.
    name += kNameDecorations[Below(kNameDecorations.size())];
    topic_names_.push_back(std::move(name));
  }
}

// splitmix64: small, fast and the same on every platform.
uint64_t HelpSourceGenerator::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint32_t HelpSourceGenerator::Below(uint32_t n) {
  // The remainder needs n to be at least 1. Even n = 1 uses up a draw.
  return static_cast<uint32_t>(Next() % n);
}

const std::string& HelpSourceGenerator::AnyTopicName() {
  return topic_names_[Below(topic_names_.size())];
}

void HelpSourceGenerator::StartTopic() {
  // Gives 2 to 6 paragraphs, the first of 2 to 8 lines; one paragraph in five is a list.
  paragraphs_ = 2 + static_cast<int>(Below(5));
  paragraph_lines_ = 2 + static_cast<int>(Below(7));
  in_list_ = OneIn(5);
}

void HelpSourceGenerator::AppendLine(std::string& out) {
  switch (phase_) {
    case Phase::kTopic:
      AppendTopic(out);
      StartTopic();
      phase_ = Phase::kHeading;
      break;
    case Phase::kHeading:
      AppendHeading(out);
      phase_ = Phase::kBlankAfterHeading;
      break;
    case Phase::kBlankAfterHeading:
      out += kLineEnd;
      phase_ = Phase::kBody;
      break;
    case Phase::kBody:
      if (paragraph_lines_ > 0) {
        --paragraph_lines_;
        // Drawn before the list test, so a long line can turn up in a list too, and it counts as
        // one of the paragraph's lines.
        if (OneIn(2000)) {
          AppendLongLine(out);
        } else if (in_list_) {
          AppendListItem(out);
        } else {
          AppendProse(out);
        }
        break;
      }
      // A blank line ends the paragraph; after the last one the next topic starts.
      out += kLineEnd;
      // With paragraphs_ at 2, the first blank line leaves 1 and sets up another paragraph; the
      // second leaves 0 and ends the topic.
      if (--paragraphs_ > 0) {
        paragraph_lines_ = 2 + static_cast<int>(Below(7));
        in_list_ = OneIn(5);
      } else {
        phase_ = Phase::kTopic;
      }
      break;
  }
}

void HelpSourceGenerator::AppendTopic(std::string& out) {
  // Names are taken in order and wrap round, so the 401st topic line repeats the first.
  out += ':';
  // Mostly the topics that references point at; now and then a repeat of the same name.
  out += topic_names_[topic_++ % topic_names_.size()];
  out += kLineEnd;
}

void HelpSourceGenerator::AppendHeading(std::string& out) {
  out += '%';
  out += kTitleWords[Below(kTitleWords.size())];
  const int words = 1 + static_cast<int>(Below(5));
  for (int w = 0; w < words; ++w) {
    out += ' ';
    out += kWords[Below(kWords.size())];
  }
  if (OneIn(4)) {
    out += ": ";
    out += kWords[Below(kWords.size())];
  }
  if (OneIn(10)) {  // a heading that holds a reference is plain text
    out += ", see ~";
    out += AnyTopicName();
    out += '~';
  } else if (OneIn(20)) {
    // Reached only when no reference was added, so about 4.5% of headings get it.
    out += " at 50%";
  }
  out += kLineEnd;
}

void HelpSourceGenerator::AppendToken(std::string& out) {
  // One roll shares out the kinds: 0 to 6 a reference, 7 a marked word, 8 braces half the time, 9
  // stray tildes a quarter of the time. Rolls 8 and 9 that miss their second draw fall through to
  // a plain word.
  const uint32_t roll = Below(100);
  if (roll < 7) {
    out += '~';
    out += AnyTopicName();
    out += '~';
  } else if (roll < 8) {
    out += OneIn(2) ? "@" : "^";
    out += kWords[Below(kWords.size())];
    // Drawn apart from the opening mark, so half of these pairs do not match, as in "@word^".
    out += OneIn(2) ? "@" : "^";
  } else if (roll == 8 && OneIn(2)) {
    out += '{';
    out += kWords[Below(kWords.size())];
    out += ':';
    out += kWords[Below(kWords.size())];
    out += '}';
  } else if (roll == 9 && OneIn(4)) {
    out += OneIn(2) ? "~~" : "~";
    out += kWords[Below(kWords.size())];
  } else {
    out += kWords[Below(kWords.size())];
  }
}

void HelpSourceGenerator::AppendProse(std::string& out) {
  const size_t start = out.size();
  const uint32_t shortest = prose_width_ * 2 / 3;
  // For a width of 60, shortest is 40 and Below(41) adds 0 to 40, giving a target of 40 to 80
  // bytes.
  const size_t target = shortest + Below(2 * (prose_width_ - shortest) + 1);
  if (OneIn(12)) out += '\t';
  for (;;) {
    AppendToken(out);
    // Tested after a whole token, so a long reference can carry the line past its target, and no
    // separator is left at the end.
    if (out.size() - start >= target) break;
    if (OneIn(12)) {
      out += OneIn(3) ? ';' : ',';
    } else if (OneIn(30)) {
      out += '.';
    }
    out += OneIn(40) ? '\t' : ' ';
  }
  if (OneIn(3)) out += '.';
  out += kLineEnd;
}

void HelpSourceGenerator::AppendListItem(std::string& out) {
  out += '\t';
  if (OneIn(3)) {
    out += kTitleWords[Below(kTitleWords.size())];
  } else {
    out += '~';
    out += AnyTopicName();
    out += '~';
  }
  out += OneIn(2) ? "\t\t" : "\t";
  const int words = 3 + static_cast<int>(Below(6));
  for (int w = 0; w < words; ++w) {
    if (w > 0) out += ' ';
    out += kWords[Below(kWords.size())];
  }
  out += kLineEnd;
}

// A line past the 255-character limit, which reaches the conversion in pieces.
void HelpSourceGenerator::AppendLongLine(std::string& out) {
  const size_t start = out.size();
  // 260 to 459 bytes, counted from start because out may already hold earlier lines.
  const size_t target = 260 + Below(200);
  while (out.size() - start < target) {
    AppendToken(out);
    out += ' ';
  }
  out += kLineEnd;
}

}  // namespace tv2bk::bench
