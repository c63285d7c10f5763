#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/unicode/utf8.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorvel_widget_text_editor_core::highlight {
namespace {
// One thread's parsers and last trees, per language. A parser whose grammar was refused keeps no language,
// so its parses fail and the text stays plain.
struct ThreadState {
  std::map<Language, TSParser*> parsers;
  std::map<Language, TSTree*> trees;

  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  ~ThreadState() {
    for (auto& [language, parser] : parsers) ts_parser_delete(parser);
    for (auto& [language, tree] : trees) ts_tree_delete(tree);
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

const TSLanguage* grammar_of(Language language) {
  switch (language) {
    case Language::Rust:
      return tree_sitter_rust();
    case Language::Python:
      return tree_sitter_python();
    default:
      return nullptr;
  }
}

TSParser* parser_for(Language language) {
  ThreadState& s = thread_state();
  if (const auto it = s.parsers.find(language); it != s.parsers.end()) return it->second;
  TSParser* parser = ts_parser_new();
  const TSLanguage* grammar = grammar_of(language);
  if (grammar != nullptr && !ts_parser_set_language(parser, grammar)) ts_parser_set_language(parser, nullptr);
  s.parsers.emplace(language, parser);
  return parser;
}

bool on_boundary(std::string_view text, std::uint32_t byte) {
  return byte == text.size() ||
         (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80);
}

std::string_view leaf_text(std::string_view text, TSNode node) {
  const std::uint32_t a = ts_node_start_byte(node);
  const std::uint32_t b = ts_node_end_byte(node);
  if (a > b || b > text.size() || !on_boundary(text, a) || !on_boundary(text, b)) return {};
  return text.substr(a, b - a);
}

std::size_t char_column(std::string_view line, std::uint32_t byte_column) {
  return platform::unicode::char_count(line.substr(0, std::min<std::size_t>(byte_column, line.size())));
}

void add_leaf(TSNode node, SpanKind kind, const std::vector<std::string_view>& lines, SpanLines& out) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  for (std::uint32_t row = start.row; row <= end.row && row < lines.size(); ++row) {
    const std::size_t from = row == start.row ? char_column(lines[row], start.column) : 0;
    const std::size_t to =
        row == end.row ? char_column(lines[row], end.column) : platform::unicode::char_count(lines[row]);
    out[row].push_back({from, to, kind});
  }
}

// Stable by start; the lists come nearly sorted from the document-order walk.
void sort_by_start(std::vector<Span>& spans) {
  for (std::size_t i = 1; i < spans.size(); ++i) {
    for (std::size_t k = i; k > 0 && spans[k - 1].start > spans[k].start; --k)
      std::swap(spans[k - 1], spans[k]);
  }
}

// Depth first in document order; a TSTreeCursor gives the field name of each child correctly.
void walk(TSTree* tree, std::string_view text, Classifier classify,
          const std::vector<std::string_view>& lines, SpanLines& out) {
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  std::vector<std::string_view> parents;
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    if (ts_node_child_count(node) > 0) {
      parents.emplace_back(ts_node_type(node));
      ts_tree_cursor_goto_first_child(&cursor);
      continue;
    }
    const char* field = ts_tree_cursor_current_field_name(&cursor);
    const std::optional<std::string_view> field_name =
        field != nullptr ? std::optional<std::string_view>(field) : std::nullopt;
    if (const auto kind = classify(ts_node_type(node), parents.empty() ? "" : parents.back(), field_name,
                                   leaf_text(text, node))) {
      add_leaf(node, *kind, lines, out);
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return;
      }
      parents.pop_back();
    }
  }
}
}  // namespace

SpanLines highlight_treesitter(Language language, std::string_view text, Classifier classify) {
  TSParser* parser = parser_for(language);
  ThreadState& s = thread_state();
  TSTree* old = nullptr;
  if (const auto it = s.trees.find(language); it != s.trees.end()) old = ts_tree_copy(it->second);
  TSTree* tree = ts_parser_parse_string(parser, old, text.data(), static_cast<std::uint32_t>(text.size()));
  if (old != nullptr) ts_tree_delete(old);
  if (tree == nullptr) return plain_lines(text);
  TSTree*& cached = s.trees[language];
  if (cached != nullptr) ts_tree_delete(cached);
  cached = ts_tree_copy(tree);

  const std::vector<std::string_view> lines = iterate_lines(text);
  SpanLines out(lines.size());
  walk(tree, text, classify, lines, out);
  ts_tree_delete(tree);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    sort_by_start(out[i]);
    out[i] = fill_gaps(out[i], platform::unicode::char_count(lines[i]));
  }
  return out;
}

void apply_pending_edits(Language language, const std::vector<InputEdit>& edits) {
  ThreadState& s = thread_state();
  const auto it = s.trees.find(language);
  if (it == s.trees.end()) return;
  for (const InputEdit& e : edits) {
    const TSInputEdit edit{
        .start_byte = e.start_byte,
        .old_end_byte = e.old_end_byte,
        .new_end_byte = e.new_end_byte,
        .start_point = {e.start_position.row, e.start_position.column},
        .old_end_point = {e.old_end_position.row, e.old_end_position.column},
        .new_end_point = {e.new_end_position.row, e.new_end_position.column},
    };
    ts_tree_edit(it->second, &edit);
  }
}

void invalidate_tree_cache(Language language) {
  ThreadState& s = thread_state();
  if (const auto it = s.trees.find(language); it != s.trees.end()) {
    ts_tree_delete(it->second);
    s.trees.erase(it);
  }
}
}  // namespace quorvel_widget_text_editor_core::highlight
