/*
 * Keeps a parse usable while its text is being edited and turns its leaves into spans line by
 * line. An edit shifts the tree and trims the runs of bytes known to be unchanged; those runs
 * later serve to check the new text and to carry over its line starts. The expected order is
 * edits, a check with matches, a reparse from the old tree, reparsed, and then lines. Lines must
 * not be asked for between an edit and the reparse, since the tree has then moved on while the
 * stored text and line starts have not.
 */
#include "highlight/parsed_text.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::highlight::detail {
namespace {
// Unknown lines closer than this are walked together: one walk costs a descent from the root.
constexpr std::size_t kMergeGap = 16;

// A UTF-8 continuation byte has the top bits 10, so for a two-byte character offsets 0 and 2 pass
// and 1 does not. The end of the text is a boundary too and is tested before any byte is read.
bool on_boundary(std::string_view text, std::uint32_t byte) {
  return byte == text.size() ||
         (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80);
}

// Gives an empty view when the node's range does not fit the text or would cut a character in two.
std::string_view leaf_text(std::string_view text, TSNode node) {
  const std::uint32_t a = ts_node_start_byte(node);
  const std::uint32_t b = ts_node_end_byte(node);
  if (a > b || b > text.size() || !on_boundary(text, a) || !on_boundary(text, b)) return {};
  return text.substr(a, b - a);
}

// One row's text; columns of an ASCII row are its byte offsets.
struct Row {
  std::string_view text;
  bool ascii = true;

  std::size_t column(std::uint32_t byte) const {
    // A byte beyond the row, such as one in its removed line ending, is clamped to the row's end.
    const std::size_t b = std::min<std::size_t>(byte, text.size());
    return ascii ? b : platform::unicode::char_count(text.substr(0, b));
  }
  std::size_t length() const { return ascii ? text.size() : platform::unicode::char_count(text); }
};

// Stable by start; the lists come nearly sorted from the document-order walk.
void sort_by_start(std::vector<Span>& spans) {
  // Insertion sort: about one pass when the spans are already in order, and the strict comparison
  // leaves equal starts as they were.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    for (std::size_t k = i; k > 0 && spans[k - 1].start > spans[k].start; --k) {
      std::swap(spans[k - 1], spans[k]);
    }
  }
}

TSInputEdit ts_edit(const InputEdit& e) {
  return {
      .start_byte = e.start_byte,
      .old_end_byte = e.old_end_byte,
      .new_end_byte = e.new_end_byte,
      .start_point = {e.start_position.row, e.start_position.column},
      .old_end_point = {e.old_end_position.row, e.old_end_position.column},
      .new_end_point = {e.new_end_position.row, e.new_end_position.column},
  };
}

// On one row the column moves as far as the byte offset does.
bool same_row_fits(Point from, Point to, std::uint32_t bytes) {
  // Columns 4 to 9 on one row need exactly 5 bytes. Across rows the columns say nothing about the
  // byte count, so the check passes.
  return from.row != to.row || (to.column >= from.column && to.column - from.column == bytes);
}
}  // namespace

ParsedText::ParsedText(TSTree* tree, std::string_view text)
    : tree_(tree), text_(text), edited_len_(text.size()) {
  // With no run kept from an earlier text the whole text is scanned.
  starts_ = starts_of(text);
  // One run maps the whole text onto itself, as nothing has been edited yet.
  kept_ = {{0, 0, text.size()}};
  lines_.resize(starts_.size());
  edited_lines_ = starts_.size();
}

ParsedText::~ParsedText() { ts_tree_delete(tree_); }

bool ParsedText::edit(const InputEdit& e) {
  const Point s = e.start_position;
  const Point o = e.old_end_position;
  const Point n = e.new_end_position;
  // Every check comes before the tree is touched, so a refused edit leaves all state as it was.
  // The limits are those of the text after earlier edits, not of text_.
  if (e.start_byte > e.old_end_byte || e.old_end_byte > edited_len_ || e.new_end_byte < e.start_byte) {
    return false;
  }
  if (o.row < s.row || n.row < s.row || o.row >= edited_lines_) return false;
  if (!same_row_fits(s, o, e.old_end_byte - e.start_byte) ||
      !same_row_fits(s, n, e.new_end_byte - e.start_byte)) {
    return false;
  }
  const TSInputEdit edit = ts_edit(e);
  ts_tree_edit(tree_, &edit);

  const std::size_t a = e.start_byte;
  const std::size_t b = e.old_end_byte;
  std::vector<Kept> kept;
  kept.reserve(kept_.size() + 1);
  // Cuts the replaced range [a, b) out of each run and shifts what follows. For the run {0, 0,
  // 10}, replacing bytes 4 to 6 with 5 new ones leaves {0, 0, 4} and {6, 9, 4}, and the length
  // becomes 13.
  for (const Kept& k : kept_) {
    if (k.to < a) kept.push_back({k.from, k.to, std::min(k.to + k.len, a) - k.to});
    if (k.to + k.len > b) {
      const std::size_t skip = b > k.to ? b - k.to : 0;
      // Adding skip before subtracting b keeps the unsigned value from wrapping, since k.to + skip
      // is at least b.
      kept.push_back({k.from + skip, k.to + skip - b + e.new_end_byte, k.len - skip});
    }
  }
  kept_ = std::move(kept);
  edited_len_ = edited_len_ - (b - a) + (e.new_end_byte - a);
  edited_lines_ = edited_lines_ - (o.row - s.row) + (n.row - s.row);
  edited_ = true;
  return true;
}

bool ParsedText::matches(std::string_view text) const {
  if (!edited_) return text == text_;
  // Also guards the comparison below: the runs lie within edited_len_, so with equal sizes memcmp
  // stays inside text.
  if (text.size() != edited_len_) return false;
  return std::all_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
    return std::memcmp(text.data() + k.to, text_.data() + k.from, k.len) == 0;
  });
}

void ParsedText::reparsed(TSTree* tree, std::string_view text) {
  ts_tree_delete(tree_);
  tree_ = tree;
  // Has to come before text_, kept_ and starts_ are replaced, because it reads the old line starts
  // through the old runs.
  starts_ = starts_of(text);
  text_.assign(text);
  kept_ = {{0, 0, text.size()}};
  edited_len_ = text.size();
  edited_lines_ = starts_.size();
  edited_ = false;
  lines_.assign(starts_.size(), Line{});
}

std::vector<std::uint32_t> ParsedText::starts_of(std::string_view text) const {
  std::vector<std::uint32_t> starts{0};
  starts.reserve(starts_.size() + 16);
  // Records the position after each LF, so a text that ends in LF gets a last, empty line.
  const auto scan = [&](std::size_t from, std::size_t to) {
    for (const char *p = text.data() + from, *end = text.data() + to;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
         nullptr;) {
      ++p;
      starts.push_back(static_cast<std::uint32_t>(p - text.data()));
    }
  };
  std::size_t scanned = 0;
  for (const Kept& k : kept_) {
    if (k.len == 0) continue;
    // Only the bytes between runs, the inserted ones, are searched. The runs are in text order, so
    // the starts come out ascending.
    scan(scanned, k.to);
    // A line starts after each LF of the run: in the parsed text, at starts in (from, from + len].
    for (auto it = std::upper_bound(starts_.begin(), starts_.end(), k.from);
         it != starts_.end() && *it <= k.from + k.len; ++it) {
      // Moves an old start along with its run: with from 6 and to 9, start 8 becomes 11.
      starts.push_back(static_cast<std::uint32_t>(*it - k.from + k.to));
    }
    scanned = k.to + k.len;
  }
  scan(scanned, text.size());
  return starts;
}

std::string_view ParsedText::line_text(std::size_t row) const {
  // The last row has no LF behind it and takes the rest of the text; the others lose their LF and
  // a CR before it.
  if (row + 1 == starts_.size()) return std::string_view(text_).substr(starts_[row]);
  std::string_view line(text_.data() + starts_[row], starts_[row + 1] - 1 - starts_[row]);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

SpanLines ParsedText::lines(std::size_t first, std::size_t count, Classifier classify) {
  // Spans worked out by another classifier are no longer right, so all lines are forgotten.
  if (classify != classify_) {
    for (Line& l : lines_) l.known = false;
    classify_ = classify;
  }
  const std::size_t total = lines_.size();
  first = std::min(first, total);
  // Limiting count to what is left avoids overflow in the sum when a caller passes a huge count.
  const std::size_t end = first + std::min(count, total - first);
  for (std::size_t r = first; r < end;) {
    if (lines_[r].known) {
      ++r;
      continue;
    }
    std::size_t last = r;
    for (std::size_t q = r + 1; q < end && q - last <= kMergeGap; ++q) {
      if (!lines_[q].known) last = q;
    }
    walk_rows(classify, r, last + 1);
    r = last + 1;
  }
  SpanLines out;
  out.reserve(end - first);
  for (std::size_t r = first; r < end; ++r) out.push_back(lines_[r].spans);
  return out;
}

// Depth first in document order, entering only nodes that reach into the bytes of rows [first, end):
// every leaf that gives one of those rows a span lies inside all of its ancestors. A TSTreeCursor gives
// the field name of each child correctly.
void ParsedText::walk_rows(Classifier classify, std::size_t first, std::size_t end) {
  const std::uint32_t lo = starts_[first];
  const auto hi = end < starts_.size() ? starts_[end] : static_cast<std::uint32_t>(text_.size());
  std::vector<std::vector<Span>> raw(end - first);
  std::vector<Row> rows;
  rows.reserve(end - first);
  for (std::size_t r = first; r < end; ++r) {
    const std::string_view line = line_text(r);
    rows.push_back({line, std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; })});
  }
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree_));
  // Kinds of the nodes above the cursor, the direct parent last. Each step down pushes and each
  // step up pops, or leaves would be classified under the wrong parent.
  std::vector<std::string_view> parents;
  for (bool done = false; !done;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    if (ts_node_child_count(node) > 0) {
      parents.emplace_back(ts_node_type(node));
      // Goes straight to the first child that reaches lo, skipping those before the window. If
      // there is none, or it starts behind hi, the node is treated as having nothing in range.
      if (ts_tree_cursor_goto_first_child_for_byte(&cursor, lo) >= 0) {
        if (ts_node_start_byte(ts_tree_cursor_current_node(&cursor)) <= hi) continue;
        ts_tree_cursor_goto_parent(&cursor);
      }
      parents.pop_back();
    } else {
      const char* field = ts_tree_cursor_current_field_name(&cursor);
      const std::optional<std::string_view> field_name =
          field != nullptr ? std::optional<std::string_view>(field) : std::nullopt;
      if (const auto kind = classify(ts_node_type(node), parents.empty() ? "" : parents.back(), field_name,
                                     leaf_text(text_, node))) {
        const TSPoint start = ts_node_start_point(node);
        const TSPoint stop = ts_node_end_point(node);
        // A leaf over several rows gives each one its own span: from row 2 column 4 to row 4
        // column 2 it yields 4 to the end, the whole of row 3, and 0 to 2. Rows outside the window
        // are left out.
        for (std::size_t row = std::max<std::size_t>(start.row, first); row <= stop.row && row < end; ++row) {
          const Row& line = rows[row - first];
          const std::size_t from = row == start.row ? line.column(start.column) : 0;
          const std::size_t to = row == stop.row ? line.column(stop.column) : line.length();
          raw[row - first].push_back({from, to, *kind});
        }
      }
    }
    // On to the next node in range: a later sibling, else a later sibling of an ancestor.
    for (;;) {
      if (ts_tree_cursor_goto_next_sibling(&cursor) &&
          ts_node_start_byte(ts_tree_cursor_current_node(&cursor)) <= hi) {
        break;
      }
      // Failing to climb means the cursor is back at the root, which ends the walk.
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
      parents.pop_back();
    }
  }
  ts_tree_cursor_delete(&cursor);
  for (std::size_t r = first; r < end; ++r) {
    std::vector<Span>& spans = raw[r - first];
    sort_by_start(spans);
    // The row is marked known even when no leaf gave it a span, so it is not walked again.
    lines_[r] = {true, fill_gaps(spans, rows[r - first].length())};
  }
}
}  // namespace quorvel_widget_text_editor_core::highlight::detail
