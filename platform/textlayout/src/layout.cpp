/*
 * Answers geometry questions about a finished layout: which cursor a point hits, where a caret
 * stands, and which rectangles cover a byte range. Positions are byte offsets into the text, and
 * the answers are computed from LayoutData, which is never changed. hit_test turns a point into an
 * offset with an affinity, and line_of and cursor_rect turn that back into a line and an x.
 * Affinity is needed because the end of a wrapped line and the start of the next share one offset.
 */
#include "platform/textlayout/layout.hpp"

#include <algorithm>

#include "layout_data.hpp"

namespace platform::textlayout {
namespace {
const LayoutData& empty_data() {
  static const LayoutData* empty = new LayoutData;
  return *empty;
}

/// The x of a byte offset on a line: the leading edge of the box starting there, else the
/// trailing edge of the box ending there, else the line's logical end.
float x_of(const Line& line, std::size_t index) {
  // Leading edges are searched across the whole line before any trailing edge. Where directions
  // meet the two differ: if one box ends at offset 1 at x 10, and a right-to-left box starting
  // there spans 10 to 18, the caret goes to 18.
  for (const ClusterBox& box : line.clusters) {
    if (box.start == index) return box.rtl ? box.x + box.advance : box.x;
  }
  for (const ClusterBox& box : line.clusters) {
    if (box.end == index) return box.rtl ? box.x : box.x + box.advance;
  }
  if (line.clusters.empty()) return line.rtl_paragraph ? line.offset + line.full_width : line.offset;
  ClusterBox lo = *line.clusters.begin(), hi = lo;
  for (const ClusterBox& box : line.clusters) {
    if (box.x < lo.x) lo = box;
    // On equal x the later box wins, so a zero-width box does not hide the one after it.
    if (box.x >= hi.x) hi = box;
  }
  return line.rtl_paragraph ? lo.x : hi.x + hi.advance;
}

/// Where a caret after the line's content sits: before a closing hard break.
std::size_t content_end(const Layout& layout, const Line& line) {
  std::size_t end = line.text_end;
  if (line.ends_in_hard_break && end > line.text_start) {
    const std::string_view text = layout.text();
    // Step back over the break character, treating CR LF as one.
    --end;
    while (end > line.text_start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // For "ab\r\n" with text_end 4, the step back gives 3 and this one gives 2, so the caret
    // stands after the b.
    if (end > line.text_start && text[end] == '\n' && text[end - 1] == '\r') --end;
  }
  return end;
}
}  // namespace

Glyph GlyphList::operator[](std::size_t index) const {
  const float* y = ys_;
  // ys_ has an entry only for glyphs off the baseline, so those before the index are counted to
  // find the right one. The cost grows with the index; iterate to visit all glyphs.
  for (std::size_t i = 0; i < index; ++i) y += glyphs_[i].off_baseline() ? 1 : 0;
  return *iterator(glyphs_.data() + index, y);
}

std::size_t ClusterBoxes::size() const {
  std::size_t n = 0;
  for (const GlyphRun& run : runs_) n += run.clusters.size();
  return n;
}

ClusterBox ClusterBoxes::operator[](std::size_t index) const {
  // The index must be below size(): nothing stops the search at the last run.
  std::size_t run = 0;
  while (index >= runs_[run].clusters.size()) index -= runs_[run++].clusters.size();
  iterator it(runs_.data() + run, runs_.data() + runs_.size());
  for (; index > 0; --index) ++it;
  return *it;
}

std::pair<std::size_t, std::size_t> Selection::range() const {
  return std::minmax(anchor.index, focus.index);
}

// The empty data is static, so the deleter does nothing. Pointing at it instead of null lets the
// accessors read data_ unchecked.
Layout::Layout() : data_(std::shared_ptr<const LayoutData>(&empty_data(), [](const LayoutData*) {})) {}

std::string_view Layout::text() const { return data_->text; }
std::span<const Line> Layout::lines() const { return data_->lines; }
float Layout::width() const { return data_->width; }
float Layout::full_width() const { return data_->full_width; }
float Layout::height() const { return data_->height; }

Cursor Layout::hit_test(float x, float y) const {
  const auto lines = data_->lines;
  if (lines.empty()) return {};
  // Points above the first line count as on it, and points below the last as on the last.
  std::size_t li = 0;
  while (li + 1 < lines.size() && y >= lines[li].top + lines[li].height) ++li;
  const Line& line = lines[li];
  const std::size_t end = content_end(*this, line);
  // Only a soft-wrapped line shares its end with the next line's start; Upstream keeps the caret
  // on the line that was hit.
  const Affinity at_end = li + 1 < lines.size() && !line.ends_in_hard_break ? Affinity::Upstream : Affinity::Downstream;
  std::vector<ClusterBox> boxes;
  for (const ClusterBox& box : line.clusters) {
    // Leaves out the closing hard break, so a hit to the right of the text lands before the break.
    if (box.start < end) boxes.push_back(box);
  }
  if (boxes.empty()) return {line.text_start, Affinity::Downstream};
  const ClusterBox& left = boxes.front();
  const ClusterBox& right = boxes.back();
  const auto edge = [&](const ClusterBox& box, bool leading) -> Cursor {
    const std::size_t index = leading ? box.start : box.end;
    return {index, index >= end ? at_end : Affinity::Downstream};
  };
  if (x < left.x) return edge(left, !left.rtl);
  for (const ClusterBox& box : boxes) {
    if (x >= box.x && x < box.x + box.advance) {
      const bool left_half = x < box.x + box.advance / 2;
      // The left half is the leading side in left-to-right text and the trailing side in
      // right-to-left text: there it gives box.end.
      return edge(box, left_half != box.rtl);
    }
  }
  return edge(right, right.rtl);
}

std::size_t Layout::line_of(Cursor cursor) const {
  const auto lines = data_->lines;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    if (cursor.index < line.text_end) return li;
    if (cursor.index == line.text_end && cursor.affinity == Affinity::Upstream && !line.ends_in_hard_break) return li;
  }
  return lines.empty() ? 0 : lines.size() - 1;
}

Rect Layout::cursor_rect(Cursor cursor) const {
  if (data_->lines.empty()) return {};
  const Line& line = data_->lines[line_of(cursor)];
  // An offset inside or after the closing break is pulled back to the content's end.
  const float x = x_of(line, std::min(cursor.index, content_end(*this, line)));
  return {x, line.top, x, line.top + line.height};
}

Selection Layout::extend_to_point(Selection selection, float x, float y) const {
  selection.focus = hit_test(x, y);
  return selection;
}

std::vector<Rect> Layout::selection_rects(std::size_t start, std::size_t end) const {
  std::vector<Rect> rects;
  if (start >= end) return rects;
  for (const Line& line : data_->lines) {
    if (line.text_end <= start || line.text_start >= end) continue;
    std::optional<Rect> open;
    for (const ClusterBox& box : line.clusters) {
      // A box counts only when it lies wholly in the range; one that is cut by either end is left
      // out.
      const bool inside = box.start >= start && box.end <= end;
      if (inside) {
        // Boxes that touch exactly grow one rectangle. In mixed-direction text the selected boxes
        // may be apart, and one line then gives several.
        if (open && open->x1 == box.x) {
          open->x1 = box.x + box.advance;
        } else {
          if (open) rects.push_back(*open);
          open = Rect{box.x, line.top, box.x + box.advance, line.top + line.height};
        }
      } else if (open) {
        rects.push_back(*open);
        open.reset();
      }
    }
    if (open) rects.push_back(*open);
  }
  return rects;
}
}  // namespace platform::textlayout
