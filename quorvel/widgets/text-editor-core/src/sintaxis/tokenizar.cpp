/*
 * Tokenizes text line by line, driven by a SyntaxDescriptor that supplies delimiters, word lists
 * and identifier rules. tokenizar decodes each line and passes it to one LineTokenizer, which
 * first finishes whatever the previous line left open and then tries its branches in a fixed
 * order. What crosses lines is kept in State, so lines must be fed from first to last. The
 * remaining functions compare words and characters against the descriptor.
 */
#include "quorvel_widget_text_editor_core/sintaxis/tokenizar.hpp"

#include <string>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
namespace {
using highlight::Span;
using highlight::SpanKind;
namespace uni = platform::unicode;

bool in(std::u32string_view list, char32_t c) { return list.find(c) != std::u32string_view::npos; }
bool ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Folds A to Z only, so ignore_case comparisons still treat 'É' and 'é' as different.
char32_t ascii_fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

bool is_punctuation(char32_t c) { return in(U"()[]{},;", c); }

// What an unfinished line passes to the next. `quote` matters only for TripleString, where it
// tells which character, repeated three times, ends the string.
struct State {
  enum class Kind { Normal, BlockComment, TripleString } kind = Kind::Normal;
  char32_t quote = 0;
};

std::u32string triple(char32_t q) { return std::u32string(3, q); }

// Returns an optional rather than npos so callers can test the result directly; a match at column
// 0 still counts as found.
std::optional<std::size_t> find_u32(std::u32string_view line, std::size_t from, std::u32string_view needle) {
  if (from > line.size()) return std::nullopt;
  const std::size_t at = line.find(needle, from);
  if (at == std::u32string_view::npos) return std::nullopt;
  return at;
}

// `at` must not exceed the line size, since substr throws beyond it. An empty prefix matches at
// every column.
bool starts_at(std::u32string_view line, std::size_t at, std::string_view prefix) {
  const std::u32string p = uni::to_utf32(prefix);
  return line.substr(at).starts_with(p);
}

// Holds references to the descriptor and state, which must outlive it. `line_` views the caller's
// buffer and is valid only during run.
class LineTokenizer {
 public:
  LineTokenizer(const SyntaxDescriptor& d, State& state) : d_(d), state_(state) {}

  // Every branch emits from i and continues at the returned end, so the spans are contiguous. The
  // early returns skip fill_gaps because their last span already reaches the line end.
  std::vector<Span> run(std::u32string_view line) {
    line_ = line;
    spans_.clear();
    std::size_t i = 0;
    if (!resume(i)) return spans_;
    bool line_start = true;
    while (i < line_.size()) {
      const char32_t ch = line_[i];
      if (uni::is_white_space(ch)) {
        std::size_t e = i;
        while (e < line_.size() && uni::is_white_space(line_[e])) ++e;
        i = emit(i, e, SpanKind::Plain);
      } else if (d_.block_comment && starts_at(line_, i, d_.block_comment->first)) {
        const std::size_t open = uni::char_count(d_.block_comment->first);
        if (const auto c = buscar(line_, i + open, d_.block_comment->second)) {
          i = emit(i, *c + uni::char_count(d_.block_comment->second), SpanKind::Comment);
        } else {
          emit(i, line_.size(), SpanKind::Comment);
          state_.kind = State::Kind::BlockComment;
          return spans_;
        }
      } else if (line_comment_at(i)) {
        emit(i, line_.size(), SpanKind::Comment);
        return spans_;
      } else if (in(d_.quotes, ch)) {
        // Checked before the ordinary string, which would read the first two of three quotes as an
        // empty string.
        if (d_.triple_quotes && i + 2 < line_.size() && line_[i + 1] == ch && line_[i + 2] == ch) {
          if (const auto c = find_u32(line_, i + 3, triple(ch))) {
            i = emit(i, *c + 3, SpanKind::String);
          } else {
            emit(i, line_.size(), SpanKind::String);
            state_ = {State::Kind::TripleString, ch};
            return spans_;
          }
        } else {
          std::size_t e = i + 1;
          while (e < line_.size() && line_[e] != ch) e += line_[e] == U'\\' ? 2U : 1U;
          i = emit(i, std::min(e + 1, line_.size()), SpanKind::String);
        }
      } else if (number_at(i)) {
        std::size_t e = i + 1;
        // A dot belongs to the number unless another dot follows. "1.5" is one span, but "0..n"
        // gives the number 0, two operators and an identifier.
        while (e < line_.size() && (ascii_digit(line_[e]) || ascii_alpha(line_[e]) || line_[e] == U'_' ||
                                    (line_[e] == U'.' && !(e + 1 < line_.size() && line_[e + 1] == U'.')))) {
          ++e;
        }
        i = emit(i, e, SpanKind::Number);
      } else if (in(d_.decorator_prefixes, ch) && i + 1 < line_.size() && inicio_ident(line_[i + 1], d_)) {
        std::size_t e = i + 1;
        while (e < line_.size() && cuerpo_ident(line_[e], d_)) ++e;
        i = emit(i, e, SpanKind::Function);
      } else if (d_.hash_directives && line_start && ch == U'#') {
        std::size_t e = i + 1;
        while (e < line_.size() && ascii_alpha(line_[e])) ++e;
        i = emit(i, e, SpanKind::Keyword);
        line_start = false;
      } else if (inicio_ident(ch, d_)) {
        std::size_t e = i + 1;
        while (e < line_.size() && cuerpo_ident(line_[e], d_)) ++e;
        i = emit(i, e, word_kind(i, e));
        line_start = false;
      } else {
        i = emit(i, i + 1, is_punctuation(ch) ? SpanKind::Punctuation : SpanKind::Operator);
        line_start = false;
      }
    }
    return highlight::fill_gaps(spans_, line_.size());
  }

 private:
  // Continues a comment or string left open by the previous line; false when it takes the whole line.
  bool resume(std::size_t& i) {
    if (state_.kind == State::Kind::Normal) return true;
    const bool comment = state_.kind == State::Kind::BlockComment;
    const std::optional<std::size_t> close =
        comment ? buscar(line_, 0, d_.block_comment->second) : find_u32(line_, 0, triple(state_.quote));
    const SpanKind kind = comment ? SpanKind::Comment : SpanKind::String;
    if (!close) {
      spans_.push_back({0, line_.size(), kind});
      return false;
    }
    i = emit(0, *close + (comment ? uni::char_count(d_.block_comment->second) : 3), kind);
    state_ = {};
    return true;
  }

  // Returns the end column so callers can record a span and advance in one statement.
  std::size_t emit(std::size_t a, std::size_t b, SpanKind k) {
    spans_.push_back({a, b, k});
    return b;
  }

  bool line_comment_at(std::size_t i) const {
    for (const std::string_view p : d_.line_comments) {
      if (starts_at(line_, i, p)) return true;
    }
    return false;
  }

  bool number_at(std::size_t i) const {
    const char32_t ch = line_[i];
    if (ascii_digit(ch)) return true;
    if (ch != U'.' || i + 1 >= line_.size() || !ascii_digit(line_[i + 1])) return false;
    // A dot directly after a word is not the start of a number: in "a.5" it becomes an operator
    // and 5 a separate number, whereas "= .5" gives one number.
    return i == 0 || !(uni::is_alphanumeric(line_[i - 1]) || line_[i - 1] == U'_');
  }

  // The order sets the priority. Listed words win over the call test, so a keyword followed by '('
  // stays a Keyword; a capitalised name before '(' is a Function, and only otherwise can it become
  // a Type.
  SpanKind word_kind(std::size_t a, std::size_t e) const {
    const std::u32string_view w = line_.substr(a, e - a);
    if (clasificar(d_.ignore_case, w, d_.keywords)) return SpanKind::Keyword;
    if (clasificar(d_.ignore_case, w, d_.types)) return SpanKind::Type;
    if (clasificar(d_.ignore_case, w, d_.constants)) return SpanKind::Number;
    std::size_t k = e;
    while (k < line_.size() && line_[k] == U' ') ++k;
    if (k < line_.size() && line_[k] == U'(') return SpanKind::Function;
    if (d_.capitalized_types && uni::is_uppercase(w.front())) return SpanKind::Type;
    return SpanKind::Identifier;
  }

  const SyntaxDescriptor& d_;
  State& state_;
  std::u32string_view line_;
  std::vector<Span> spans_;
};
}  // namespace

// Matches whole words only. Lengths are compared in characters after decoding, so the inner loop
// can index both strings with i.
bool clasificar(bool ignore_case, std::u32string_view word, std::span<const std::string_view> list) {
  for (const std::string_view entry : list) {
    const std::u32string e = uni::to_utf32(entry);
    if (e.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size() && same; ++i) {
      same = ignore_case ? ascii_fold(e[i]) == ascii_fold(word[i]) : e[i] == word[i];
    }
    if (same) return true;
  }
  return false;
}

bool inicio_ident(char32_t c, const SyntaxDescriptor& d) {
  return ascii_alpha(c) || c == U'_' || uni::is_alphabetic(c) || in(d.ident_start_extra, c);
}

// Accepts the start extras as well, so a character that may open an identifier may also appear
// inside it.
bool cuerpo_ident(char32_t c, const SyntaxDescriptor& d) {
  return ascii_alpha(c) || ascii_digit(c) || c == U'_' || uni::is_alphanumeric(c) || in(d.ident_extra, c) ||
         in(d.ident_start_extra, c);
}

std::optional<std::size_t> buscar(std::u32string_view line, std::size_t from, std::string_view needle) {
  return find_u32(line, from, uni::to_utf32(needle));
}

highlight::SpanLines tokenizar(std::string_view text, const SyntaxDescriptor& d) {
  highlight::SpanLines out;
  State state;
  // One tokenizer and one State serve the whole text; creating them per line would lose open
  // comments and strings.
  LineTokenizer tokenizer(d, state);
  for (const std::string_view line : highlight::iterate_lines(text)) {
    // The decoded temporary lives until this statement ends, which covers the call. run returns
    // its spans by value, so nothing in `out` refers to it.
    out.push_back(tokenizer.run(uni::to_utf32(line)));
  }
  return out;
}
}  // namespace quorvel_widget_text_editor_core::sintaxis
