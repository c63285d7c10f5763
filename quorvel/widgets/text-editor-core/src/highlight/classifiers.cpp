/*
 * Decides the span kind of a syntax tree leaf for Rust and Python. Both classifiers see the leaf's
 * own kind, its parent's kind, its field name and its text, and ask in the same order: parents
 * that colour all their direct leaves, a table of node kinds, context rules for identifiers, and
 * last a check for symbols. An identifier that no context rule claims is judged by its first
 * letter. An empty result means the leaf gets no span.
 */
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

namespace quorvel_widget_text_editor_core::highlight {
namespace {
using Words = std::initializer_list<std::string_view>;

bool one_of(std::string_view s, Words words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// The four ranges are what remains of 33 to 126 once digits and letters are taken out, so the
// underscore counts and the space does not.
bool ascii_punct(char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// Node kinds that name their span kind, found by binary search: every leaf of a walk is looked up. The
// first group that lists a kind wins.
class KindTable {
 public:
  // The entries keep views, not copies, so the words must outlive the table; string literals do.
  KindTable(std::initializer_list<std::pair<SpanKind, Words>> groups) {
    for (const auto& [k, words] : groups) {
      for (const std::string_view w : words) entries_.emplace_back(w, k);
    }
    const auto by_word = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort has to be stable: equal words stay in group order, and unique then keeps the first
    // of them.
    std::stable_sort(entries_.begin(), entries_.end(), by_word);
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   entries_.end());
  }

  std::optional<SpanKind> find(std::string_view kind) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), kind,
                                     [](const auto& e, std::string_view k) { return e.first < k; });
    // lower_bound stops at the first word not below kind, which may be a different word, so
    // equality is checked too.
    if (it == entries_.end() || it->first != kind) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::pair<std::string_view, SpanKind>> entries_;
};

SpanKind by_case(std::string_view text) {
  return empieza_en_mayuscula(text) ? SpanKind::Type : SpanKind::Identifier;
}
}  // namespace

std::optional<SpanKind> simbolo(std::string_view kind) {
  // The empty test is needed because all_of is true for an empty string. One letter is enough to
  // refuse: "+=" goes on to be an Operator, while "a+" gives no kind.
  if (kind.empty() || !std::all_of(kind.begin(), kind.end(), ascii_punct)) return std::nullopt;
  if (one_of(kind, {"#", "(", ")", ",", ".", ":", ";", "[", "]", "{", "}", "::", "->", "=>"})) {
    return SpanKind::Punctuation;
  }
  return SpanKind::Operator;
}

bool empieza_en_mayuscula(std::string_view text) {
  if (text.empty()) return false;
  // Answers for ASCII capitals without decoding. Other text must be valid UTF-8 before its first
  // character is decoded, and invalid text counts as not upper case.
  if (text[0] >= 'A' && text[0] <= 'Z') return true;
  if (!platform::unicode::is_valid_utf8(text)) return false;
  std::size_t at = 0;
  return platform::unicode::is_uppercase(platform::unicode::decode_at(text, at));
}

std::optional<SpanKind> rust_kind(std::string_view kind, std::string_view parent,
                                  std::optional<std::string_view> field, std::string_view text) {
  // Tested before anything else so that the quote marks of a literal become String too; simbolo
  // would make them Operator.
  if (one_of(parent, {"char_literal", "string_literal", "raw_string_literal", "byte_string_literal"})) {
    return SpanKind::String;
  }
  if (parent.ends_with("comment")) return SpanKind::Comment;
  // Built once, on the first call, and shared by later ones. "true" and "false" are listed under
  // Number, so they are coloured like numeric literals.
  static const KindTable kRust{
      {SpanKind::Keyword,
       {"fn",     "if",     "as",     "in",      "let",      "mut",         "for",   "use",    "mod",
        "pub",    "ref",    "dyn",    "gen",     "box",      "try",         "else",  "loop",   "impl",
        "enum",   "type",   "move",   "self",    "Self",     "const",       "match", "while",  "break",
        "trait",  "where",  "crate",  "super",   "async",    "await",       "union", "static", "return",
        "struct", "unsafe", "extern", "default", "continue", "macro_rules!"}},
      {SpanKind::Type, {"primitive_type", "type_identifier"}},
      {SpanKind::String,
       {"char_literal", "string_literal", "raw_string_literal", "byte_string_literal", "string_content",
        "escape_sequence"}},
      {SpanKind::Number, {"integer_literal", "float_literal", "boolean_literal", "true", "false"}},
      {SpanKind::Comment, {"line_comment", "block_comment", "doc_comment"}},
      {SpanKind::Identifier, {"field_identifier", "shorthand_field_identifier"}}};
  if (const auto k = kRust.find(kind)) return k;
  if (kind == "identifier") {
    // A leaf without a field gets the empty string, which equals none of the names tested below.
    const std::string_view f = field.value_or("");
    if (f == "name" && one_of(parent, {"function_item", "function_signature_item"}))
      return SpanKind::Function;
    // Comes before the upper-case test, so a capitalised callee as in Some(x) is a Function and
    // not a Type.
    if (f == "function" && one_of(parent, {"call_expression", "generic_function"})) return SpanKind::Function;
    if (parent == "lifetime") return SpanKind::Type;
    if (one_of(parent, {"attribute", "macro_invocation", "macro_definition"})) return SpanKind::Function;
    return by_case(text);
  }
  // Reached by kinds outside the table. Operators and brackets, whose kind is their own text, get
  // a span here; kinds containing letters get none.
  return simbolo(kind);
}

std::optional<SpanKind> python_kind(std::string_view kind, std::string_view parent,
                                    std::optional<std::string_view> field, std::string_view text) {
  // Looks at the direct parent only: a leaf nested deeper inside a string, under another node, is
  // classified on its own.
  if (one_of(parent, {"string", "concatenated_string"})) return SpanKind::String;
  if (parent.ends_with("comment")) return SpanKind::Comment;
  // The lookup is case-sensitive: "True" is a Keyword here and "true" a Number.
  static const KindTable kPython{
      {SpanKind::Keyword,
       {"if",     "as",     "in",     "is",     "or",      "def",      "for",     "not",   "and",    "try",
        "del",    "elif",   "else",   "from",   "with",    "pass",     "True",    "None",  "case",   "class",
        "while",  "raise",  "yield",  "break",  "False",   "async",    "await",   "match", "return", "import",
        "except", "global", "lambda", "assert", "finally", "continue", "nonlocal"}},
      {SpanKind::Type, {"type_conversion"}},
      {SpanKind::String, {"string", "string_start", "string_content", "string_end", "escape_sequence"}},
      {SpanKind::Number, {"integer", "float", "true", "false", "none"}},
      {SpanKind::Comment, {"comment"}}};
  if (const auto k = kPython.find(kind)) return k;
  // Each test names a different parent, so their order does not matter. Attribute and keyword
  // argument names are settled here to keep a capitalised one from turning into a Type: in
  // obj.Name, the last part stays an Identifier.
  if (kind == "identifier") {
    const std::string_view f = field.value_or("");
    if (f == "function" && parent == "call") return SpanKind::Function;
    if (parent == "type") return SpanKind::Type;
    if (parent == "decorator") return SpanKind::Function;
    if (f == "attribute" && parent == "attribute") return SpanKind::Identifier;
    if (f == "name" && parent == "class_definition") return SpanKind::Type;
    if (f == "name" && parent == "keyword_argument") return SpanKind::Identifier;
    if (f == "name" && parent == "function_definition") return SpanKind::Function;
    return by_case(text);
  }
  return simbolo(kind);
}
}  // namespace quorvel_widget_text_editor_core::highlight
