// SPDX-License-Identifier: MIT
#include "tv2bk/line_facts.h"

#include "markup/line_engine.h"
#include "markup/markup_scan.h"
#include "strutil/expand_tabs.h"

namespace tv2bk {
namespace {

// The tab expansion's map into LineFacts: each column's input index, and what was lost.
struct OriginMap {
  LineFacts& facts;
  int last_tab = -1;

  void Text(int col, int from, int count) {
    for (int k = 0; k < count; ++k) facts.origin[col + k] = static_cast<uint8_t>(from + k);
  }
  void Blanks(int col, int tab, int count) {
    std::memset(facts.origin + col, tab, count);
    last_tab = tab;
  }
  void EndsLine(int tab, int lost) { Lose(TabLoss::kEndsLine, tab, lost); }
  // Only blanks of tabs can fill the line: the tab concerned is the last one expanded.
  void PushesPast(int lost) { Lose(TabLoss::kPushesPast, last_tab, lost); }

  void Lose(TabLoss loss, int tab, int lost) {
    facts.tab_loss = loss;
    facts.tab_column = static_cast<uint8_t>(tab + 1);
    facts.tab_lost = static_cast<uint8_t>(lost);
  }
};

}  // namespace

void ConvertSourceLineWithFacts(const ShortString& piece, LineFacts& facts) {
  facts.kind = LineKind::kText;
  facts.tab_loss = TabLoss::kNone;
  facts.tab_column = 0;
  facts.tab_lost = 0;
  facts.lone_tilde = -1;
  facts.all_reference_count = 0;
  facts.topic_name_count = 0;
  // The expansion goes straight into the unbounded line, which the rules then convert in place.
  OriginMap map{facts};
  const int length = ExpandTabsMapped(piece.chars, piece.length, kTabWidth, facts.unbounded, map);
  engine::UnboundedLine<true> line{facts.unbounded, length, &facts};
  engine::ApplyRules(line, MarkupIn(facts.unbounded, length));
  facts.unbounded_length = line.length;
}

}  // namespace tv2bk
