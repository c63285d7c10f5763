/*
 * Highlights tag-based markup and CSS-like style sheets with two independent line scanners. Both
 * keep their mode in local flags that the per-line callback captures by reference, so an open
 * comment, tag or block carries over to the next line. Lines must therefore be visited in order.
 * Characters that get no span are left for by_line to fill.
 */
#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "scan.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
using namespace scan;

highlight::SpanLines marcado(std::string_view text) {
  bool comment = false;
  bool tag = false;
  const auto name_char = [](char32_t x) { return alnum(x) || one_of(x, U"-:_"); };
  return by_line(text, [&](Line line, std::vector<Span>& out) {
    for (std::size_t i = 0; i < line.size();) {
      const char32_t c = line[i];
      if (comment) {
        const std::size_t close = find(line, i, U"-->");
        if (close == Line::npos) {
          out.push_back({i, line.size(), SpanKind::Comment});
          return;
        }
        // `close` is the column of "-->", so adding 3 puts the delimiter inside the span. For
        // "a<!-- b -->" the scan is at 1, close is 8 and the span is 1..11.
        out.push_back({i, close + 3, SpanKind::Comment});
        i = close + 3;
        comment = false;
      } else if (tag) {
        if (c == U'"' || c == U'\'') {
          const std::size_t e = string_end(line, i);
          out.push_back({i, e, SpanKind::String});
          i = e;
        } else if (c == U'/' || c == U'=') {
          out.push_back({i, i + 1, SpanKind::Operator});
          ++i;
        } else if (c == U'>') {
          out.push_back({i, i + 1, SpanKind::Punctuation});
          ++i;
          tag = false;
        } else if (ascii_alpha(c) || c == U'_' || alpha(c)) {
          const std::size_t e = run(line, i, name_char);
          out.push_back({i, e, SpanKind::Function});
          i = e;
        } else {
          ++i;
        }
      } else if (c == U'&') {
        // The semicolon must be among the 11 characters after '&', otherwise the ampersand is
        // plain text. `semi` is relative to i + 1, hence the + 2: for "&amp;" at 0, semi is 3 and
        // the span is 0..5.
        const std::size_t semi = line.substr(i + 1, 11).find(U';');
        if (semi == Line::npos) {
          ++i;
          continue;
        }
        out.push_back({i, i + semi + 2, SpanKind::Number});
        i += semi + 2;
      } else if (c == U'<') {
        if (line.substr(i + 1).starts_with(U"!--")) {
          // `i` stays on '<' so that the comment branch, on the next pass, starts its span at the
          // opener.
          comment = true;
          continue;
        }
        // "</", "<!" and "<?" count as one punctuation span. "</div>" gives 0..2, then the name
        // 2..5 as Keyword, and '>' is handled by the tag branch.
        const bool two = i + 1 < line.size() && one_of(line[i + 1], U"!/?");
        const std::size_t open = i + (two ? 2 : 1);
        out.push_back({i, open, SpanKind::Punctuation});
        const std::size_t e = run(line, open, name_char);
        if (e > open) out.push_back({open, e, SpanKind::Keyword});
        i = e;
        tag = true;
      } else {
        ++i;
      }
    }
  });
}

highlight::SpanLines css(std::string_view text) {
  bool comment = false;
  bool block = false;
  const auto word_char = [](char32_t x) { return alnum(x) || one_of(x, U"#$-._"); };
  return by_line(text, [&](Line line, std::vector<Span>& out) {
    // Stays 0 when the comment began on an earlier line; an opener found on this line overwrites
    // it.
    std::size_t comment_from = 0;
    for (std::size_t i = 0; i < line.size() || comment;) {
      if (comment) {
        const std::size_t close = find(line, i, U"*/");
        if (close == Line::npos) {
          out.push_back({comment_from, line.size(), SpanKind::Comment});
          return;
        }
        out.push_back({comment_from, close + 2, SpanKind::Comment});
        i = close + 2;
        comment = false;
        continue;
      }
      const char32_t c = line[i];
      const char32_t next = i + 1 < line.size() ? line[i + 1] : 0;
      if (c == U'/' && next == U'*') {
        comment = true;
        comment_from = i;
        i += 2;
      } else if (c == U'"' || c == U'\'') {
        const std::size_t e = string_end(line, i);
        out.push_back({i, e, SpanKind::String});
        i = e;
      } else if (c == U'#' && block && hex_digit(next)) {
        const std::size_t e = run(line, i + 1, hex_digit);
        out.push_back({i, e, SpanKind::Number});
        i = e;
      } else if (c == U'/' && next == U'/') {
        out.push_back({i, line.size(), SpanKind::Comment});
        return;
      } else if (c == U'@') {
        const std::size_t e = run(line, i + 1, [](char32_t x) { return alnum(x) || x == U'-'; });
        out.push_back({i, e, SpanKind::Keyword});
        i = e;
      } else if (c == U'{' || c == U'}') {
        out.push_back({i, i + 1, SpanKind::Punctuation});
        block = c == U'{';
        ++i;
      } else if (ascii_digit(c)) {
        // Letters and '%' are part of the run, so a unit stays with its value: "12px" and "1.5em"
        // are single spans.
        const std::size_t e = run(
            line, i, [](char32_t x) { return ascii_digit(x) || ascii_alpha(x) || x == U'%' || x == U'.'; });
        out.push_back({i, e, SpanKind::Number});
        i = e;
      } else if (ascii_alpha(c) || alpha(c) || one_of(c, U"#$-.")) {
        const std::size_t e = run(line, i + 1, word_char);
        SpanKind kind = SpanKind::Type;
        // The same word means different things by position. Outside a block it is a Type; inside,
        // a following colon, with spaces allowed before it, makes it a Function. In "color: red"
        // that gives Function for "color" and Identifier for "red".
        if (block) {
          const std::size_t k = run(line, e, [](char32_t x) { return x == U' '; });
          kind = k < line.size() && line[k] == U':' ? SpanKind::Function : SpanKind::Identifier;
        }
        out.push_back({i, e, kind});
        i = e;
      } else if (one_of(c, U":;,")) {
        out.push_back({i, i + 1, SpanKind::Punctuation});
        ++i;
      } else {
        ++i;
      }
    }
  });
}
}  // namespace quorvel_widget_text_editor_core::sintaxis
