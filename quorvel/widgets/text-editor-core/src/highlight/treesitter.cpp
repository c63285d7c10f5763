#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <memory>

#include "highlight/parsed_text.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorvel_widget_text_editor_core::highlight {
namespace {
using detail::ParsedText;

// One thread's parsers and last parses, per language. A parser whose grammar was refused keeps no
// language, so its parses fail and the text stays plain.
struct ThreadState {
  std::map<Language, TSParser*> parsers;
  std::map<Language, std::unique_ptr<ParsedText>> parsed;

  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  ~ThreadState() {
    parsed.clear();
    for (auto& [language, parser] : parsers) ts_parser_delete(parser);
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
}  // namespace

SpanLines highlight_treesitter(Language language, std::string_view text, Classifier classify) {
  return highlight_treesitter_lines(language, text, classify, 0, SIZE_MAX);
}

SpanLines highlight_treesitter_lines(Language language, std::string_view text, Classifier classify,
                                     std::size_t first, std::size_t count) {
  // The parser addresses bytes with 32 bits.
  if (text.size() > UINT32_MAX) return slice_lines(plain_lines(text), first, count);
  TSParser* parser = parser_for(language);
  std::unique_ptr<ParsedText>& parsed = thread_state().parsed[language];
  // A text that is not the last one parsed with the edits since (another editor's, or edits that never
  // arrived) gets a fresh parse: an old tree that does not describe the text would mislead the parser.
  if (parsed != nullptr && !parsed->matches(text)) parsed.reset();
  if (parsed == nullptr || parsed->edited()) {
    TSTree* tree = ts_parser_parse_string(parser, parsed != nullptr ? parsed->tree() : nullptr, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
    if (tree == nullptr) {
      parsed.reset();
      return slice_lines(plain_lines(text), first, count);
    }
    if (parsed != nullptr) {
      parsed->reparsed(tree, text);
    } else {
      parsed = std::make_unique<ParsedText>(tree, text);
    }
  }
  return parsed->lines(first, count, classify);
}

void apply_pending_edits(Language language, const std::vector<InputEdit>& edits) {
  ThreadState& s = thread_state();
  const auto it = s.parsed.find(language);
  if (it == s.parsed.end() || it->second == nullptr) return;
  for (const InputEdit& e : edits) {
    // An edit that does not fit the text as the tree knows it would corrupt the tree: parse afresh.
    if (!it->second->edit(e)) {
      it->second.reset();
      return;
    }
  }
}

void invalidate_tree_cache(Language language) {
  ThreadState& s = thread_state();
  if (const auto it = s.parsed.find(language); it != s.parsed.end()) it->second.reset();
}
}  // namespace quorvel_widget_text_editor_core::highlight
