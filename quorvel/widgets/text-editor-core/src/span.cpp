/*
 * Cuts text into lines and shapes span lists so that a line is covered without gaps. Span columns
 * count characters, not bytes, which is why plain_lines measures with char_count.
 */
#include "quorvel_widget_text_editor_core/highlight/span.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::highlight {
// Gives one line more than there are LFs, so "" gives one empty line and "a\n" gives two. A CR is
// dropped just before an LF. The views point into text, which must outlive them.
std::vector<std::string_view> iterate_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
}

// Expects spans sorted by start. Overlaps go to the earlier span: {0,4} and {2,6} become {0,4} and
// {4,6}.
std::vector<Span> fill_gaps(const std::vector<Span>& spans, std::size_t line_len) {
  if (spans.empty()) return {{0, line_len, SpanKind::Plain}};
  std::vector<Span> out;
  out.reserve(spans.size() * 2);
  std::size_t at = 0;
  for (const Span& s : spans) {
    if (at < s.start) out.push_back({at, s.start, SpanKind::Plain});
    if (s.end <= at) continue;
    out.push_back({std::max(s.start, at), s.end, s.kind});
    at = s.end;
  }
  // Only empty spans on an empty line leave nothing: the line still gets its one span.
  if (at < line_len || out.empty()) out.push_back({at, line_len, SpanKind::Plain});
  return out;
}

SpanLines plain_lines(std::string_view text) {
  SpanLines out;
  for (const std::string_view line : iterate_lines(text)) {
    out.push_back({{0, platform::unicode::char_count(line), SpanKind::Plain}});
  }
  return out;
}

SpanLines slice_lines(const SpanLines& all, std::size_t first, std::size_t count) {
  first = std::min(first, all.size());
  // Clamping count to what is left, before adding, keeps a huge count from overflowing.
  const std::size_t end = first + std::min(count, all.size() - first);
  return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end)};
}
}  // namespace quorvel_widget_text_editor_core::highlight
