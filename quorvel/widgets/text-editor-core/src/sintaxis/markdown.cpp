/*
 * Highlights Markdown by settling whole-line constructs first and scanning inline markup only in
 * what remains. The callback checks fences, quotes, headings and rules in turn, each ending the
 * line, then takes off a list marker and hands the rest to inline_spans. The one thing remembered
 * between lines is whether a fenced block is open.
 */
#include <algorithm>

#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "scan.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
using namespace scan;

namespace {
// Appends spans from column i onwards. After a match the scan jumps past the closing delimiter, so
// markup nested inside a span gets none of its own.
void inline_spans(Line line, std::size_t i, std::vector<Span>& out) {
  while (i < line.size()) {
    const char32_t c = line[i];
    if (c == U'*' || c == U'_') {
      // A doubled character makes a two-character delimiter: "**b**" searches from 2, finds the
      // close at 3 and emits 0..5. Without a close, only one character is skipped and the scan
      // goes on.
      const std::u32string delim(i + 1 < line.size() && line[i + 1] == c ? 2 : 1, c);
      const std::size_t close = find(line, i + delim.size(), delim);
      if (close == Line::npos) {
        ++i;
        continue;
      }
      out.push_back({i, close + delim.size(), SpanKind::Type});
      i = close + delim.size();
    } else if (c == U'[') {
      const std::size_t close = find(line, i + 1, U"]");
      if (close == Line::npos) {
        ++i;
        continue;
      }
      out.push_back({i, close + 1, SpanKind::Function});
      i = close + 1;
      // A target must touch the bracket. "[a](b)" gives 0..3 and 3..6; a missing ')' extends the
      // second span to the line end.
      if (i < line.size() && line[i] == U'(') {
        const std::size_t paren = find(line, i, U")");
        const std::size_t end = paren == Line::npos ? line.size() : paren + 1;
        out.push_back({i, end, SpanKind::String});
        i = end;
      }
    } else if (c == U'`') {
      const std::size_t close = find(line, i + 1, U"`");
      if (close == Line::npos) {
        out.push_back({i, line.size(), SpanKind::String});
        return;
      }
      out.push_back({i, close + 1, SpanKind::String});
      i = close + 1;
    } else if (c == U'|') {
      out.push_back({i, i + 1, SpanKind::Punctuation});
      ++i;
    } else {
      ++i;
    }
  }
}
}  // namespace

highlight::SpanLines markdown(std::string_view text) {
  bool fenced = false;
  return by_line(text, [&fenced](Line line, std::vector<Span>& out) {
    const std::size_t first = first_non_blank(line);
    const bool fence = first + 2 < line.size() && (line[first] == U'`' || line[first] == U'~') &&
                       line[first + 1] == line[first] && line[first + 2] == line[first];
    // Tested before `fenced`, because the closing fence has to reach the toggle instead of being
    // coloured as block content.
    if (fence) {
      out.push_back({0, line.size(), SpanKind::Comment});
      fenced = !fenced;
      return;
    }
    if (fenced) {
      out.push_back({0, line.size(), SpanKind::String});
      return;
    }
    // On a blank line `first` equals the size, so reading line[first] below would be out of range.
    if (first == line.size()) return;
    const char32_t c = line[first];
    if (c == U'>') {
      out.push_back({0, line.size(), SpanKind::Comment});
      return;
    }
    if (c == U'#') {
      out.push_back({0, line.size(), SpanKind::Keyword});
      return;
    }
    // Has to precede the list marker test: "* * *" also starts with a star and a space.
    if (line.size() - first >= 3 && one_of(c, U"*-=_") &&
        std::all_of(line.begin() + static_cast<std::ptrdiff_t>(first), line.end(),
                    [c](char32_t x) { return x == c || ws(x); })) {
      out.push_back({0, line.size(), SpanKind::Punctuation});
      return;
    }
    std::size_t start = first;
    if (one_of(c, U"*+-") && first + 1 < line.size() && line[first + 1] == U' ') {
      out.push_back({first, first + 1, SpanKind::Punctuation});
      start = first + 1;
    } else if (ascii_digit(c)) {
      // Digits are a marker only when '.' or ')' follows. "12. x" marks 0..3 and continues at 3,
      // while "2024 was" is scanned inline from its first digit.
      const std::size_t e = run(line, first, ascii_digit);
      if (e < line.size() && (line[e] == U'.' || line[e] == U')')) {
        out.push_back({first, e + 1, SpanKind::Punctuation});
        start = e + 1;
      }
    }
    inline_spans(line, start, out);
  });
}
}  // namespace quorvel_widget_text_editor_core::sintaxis
