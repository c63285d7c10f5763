#include <unicode/ubrk.h>

#include <algorithm>
#include <limits>

#include "engine.hpp"
#include "plain_breaks.hpp"

namespace platform::textlayout::engine {
std::optional<std::size_t> Engine::break_opportunity(std::size_t a, std::size_t i) {
  // Most lines end where the line break classes alone decide; ICU's rules take the rest.
  const PlainBreak plain = last_plain_break(cp_at_byte_[clusters_[a].start], cp_at_byte_[clusters_[i].start],
                                            [&](std::size_t k) { return cps_[k].props.line_break; });
  if (plain.kind == PlainBreak::None) return std::nullopt;
  if (plain.kind == PlainBreak::At) {
    const std::size_t byte = cps_[plain.at].start;
    for (std::size_t k = i; k > a && clusters_[k].start >= byte; --k) {
      if (clusters_[k].start == byte) return k;
    }
    // Inside a cluster: passed over, as below, for an earlier opportunity.
  }
  UBreakIterator* lines = cx_.line_breaks;
  if (!line_breaks_ready_) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setUText(lines, cx_.utf8, &status);
    if (U_FAILURE(status)) return std::nullopt;
    line_breaks_ready_ = true;
  }
  // Lines are filled front to back, so the boundaries are walked forwards from the line's start,
  // which ICU still holds in its cache; a search backwards from the overflow would make ICU find
  // a safe starting point again each time. Opportunities inside a shaped cluster (a ligature
  // across one) are passed over.
  std::optional<std::size_t> found;
  std::size_t k = a + 1;
  const std::size_t limit = clusters_[i].start;
  for (int32_t b = ubrk_following(lines, static_cast<int32_t>(clusters_[a].start));
       b != UBRK_DONE && static_cast<std::size_t>(b) <= limit; b = ubrk_next(lines)) {
    while (k <= i && clusters_[k].start < static_cast<std::size_t>(b)) ++k;
    if (k <= i && clusters_[k].start == static_cast<std::size_t>(b)) found = k;
  }
  return found;
}

bool Engine::cut_inside(std::size_t k) const {
  return k > 0 && k < clusters_.size() && clusters_[k].item == clusters_[k - 1].item && clusters_[k].unsafe_before();
}

void Engine::lay_line(std::size_t a, std::size_t b, Clusters& out) {
  const auto byte_at = [&](std::size_t k) { return k < clusters_.size() ? clusters_[k].start : text_.size(); };
  const auto reshape = [&](std::size_t from, std::size_t to, std::size_t context_from, std::size_t context_to) {
    const std::size_t first = out.size();
    const Item& item = items_[clusters_[from].item];
    shape_range(clusters_[from].item, byte_at(from), std::min(byte_at(to), item.end), context_from, context_to, out);
    mark_breaks(std::span(out).subspan(first));
  };
  // The glyphs next to a cut differ from those of the whole paragraph only up to the nearest
  // position where HarfBuzz says breaking is safe; only that stretch is shaped again.
  std::size_t head_end = a;
  if (cut_inside(a)) {
    head_end = a + 1;
    while (head_end < b && cut_inside(head_end)) ++head_end;
  }
  std::size_t tail_start = b;
  if (cut_inside(b)) {
    tail_start = b - 1;
    while (tail_start > a && cut_inside(tail_start)) --tail_start;
  }
  const std::size_t line_from = byte_at(a), line_to = byte_at(b);
  if (head_end > tail_start) {
    // Both cuts touch one stretch of one item: the line's part of it is shaped alone.
    reshape(a, b, line_from, line_to);
    return;
  }
  if (head_end > a) reshape(a, head_end, line_from, items_[clusters_[a].item].end);
  out.insert(out.end(), clusters_.begin() + static_cast<std::ptrdiff_t>(head_end),
             clusters_.begin() + static_cast<std::ptrdiff_t>(tail_start));
  if (tail_start < b) reshape(tail_start, b, line_from, line_to);
}

void Engine::break_lines(std::optional<float> max_width) {
  const std::size_t n = clusters_.size();
  // Lines stand in clusters_ itself until one is shaped again at a cut; from then on every line
  // is copied into `laid`, which starts as the lines before it.
  Clusters& laid = scratch_.laid;
  bool copying = false;
  const auto visible_width = [&](const Clusters& from, std::size_t first, std::size_t last) {
    while (last > first && from[last - 1].space()) --last;
    float w = 0;
    for (std::size_t k = first; k < last; ++k) w += from[k].advance;
    return w;
  };
  // Commits line [a, b) of clusters_; with a width, backs off to an earlier break opportunity
  // while the line, shaped again at its cuts, overflows. Gives the line's end.
  const auto commit = [&](std::size_t a, std::size_t b, bool hard) {
    for (;;) {
      if (!copying && (cut_inside(a) || cut_inside(b))) {
        laid.assign(clusters_.begin(), clusters_.begin() + static_cast<std::ptrdiff_t>(a));
        copying = true;
      }
      std::size_t first = a, last = b;
      if (copying) {
        first = laid.size();
        lay_line(a, b, laid);
        last = laid.size();
      }
      const float width = visible_width(copying ? laid : clusters_, first, last);
      if (max_width && width > *max_width + kFitSlack) {
        if (const auto earlier = b - 1 > a ? break_opportunity(a, b - 1) : std::nullopt) {
          if (copying) laid.resize(first);
          b = *earlier;
          hard = false;
          continue;
        }
      }
      lines_.push_back({first, last, hard, width});
      return b;
    }
  };
  std::size_t line_start = 0;
  float width = 0;  // advance of [line_start, i), trailing white space included
  // A line overflows past this; without a width, never.
  const float fill_limit = max_width ? *max_width + kFitSlack : std::numeric_limits<float>::infinity();
  const auto width_of = [&](std::size_t a, std::size_t z) {
    float w = 0;
    for (std::size_t k = a; k < z; ++k) w += clusters_[k].advance;
    return w;
  };
  for (std::size_t i = 0; i < n;) {
    const ShapedCluster& c = clusters_[i];
    if (i > line_start && c.hard_before()) {
      line_start = commit(line_start, i, true);
      width = 0;
      continue;
    }
    // The overflow test first: it is seldom true, where spaces come at random to the predictor.
    if (width + c.advance > fill_limit && !c.space() && i > line_start) {
      if (const auto opportunity = break_opportunity(line_start, i)) {
        line_start = commit(line_start, *opportunity, false);
        width = width_of(line_start, i);
        continue;
      }
      if (styles_.styles[c.style].overflow_anywhere) {
        line_start = commit(line_start, i, false);
        width = 0;
        continue;
      }
    }
    width += c.advance;
    ++i;
  }
  const bool ends_hard = n > 0 && clusters_[n - 1].line_separator();
  if (n == 0) lines_.push_back({0, 0, false, 0});
  while (line_start < n) line_start = commit(line_start, n, ends_hard);
  if (copying) clusters_.swap(laid);
  // A final line break opens an empty last line, where a caret after it lives.
  if (ends_hard) lines_.push_back({clusters_.size(), clusters_.size(), false, 0});
}

}  // namespace platform::textlayout::engine
