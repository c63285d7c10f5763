#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace quorvel_widget_text_editor_core::sintaxis {
/// The syntax of one language family as the generic line tokenizer reads it.
struct SyntaxDescriptor {
  /// Opener and closer of a block comment.
  std::optional<std::pair<std::string_view, std::string_view>> block_comment{};
  std::span<const std::string_view> keywords{};
  std::span<const std::string_view> types{};
  /// Words highlighted as numbers.
  std::span<const std::string_view> constants{};
  /// Prefixes of comments that run to the line end, tried in order.
  std::span<const std::string_view> line_comments{};
  std::u32string_view quotes{};
  /// Chars that may continue an identifier besides letters, digits and '_'.
  std::u32string_view ident_extra{};
  /// Chars that may begin (and continue) an identifier besides letters and '_'.
  std::u32string_view ident_start_extra{};
  /// A char of this list directly followed by an identifier makes a decorator.
  std::u32string_view decorator_prefixes{};
  bool triple_quotes = false;
  bool ignore_case = false;
  bool capitalized_types = false;
  bool hash_directives = false;
};

extern const SyntaxDescriptor RUST, PYTHON, JS, GO, C, JAVA, RUBY, PHP, SWIFT, LUA, ZIG, HASKELL, SHELL, SQL,
    RHAI, CSHARP, SCALA, DART, NIM, ELIXIR, ERLANG, CLOJURE, ERRE, PERL, JULIA, OCAML, ELISP, VIMSCRIPT, ASM,
    POWERSHELL, BATCH, MAKE, CMAKE, DOCKERFILE, NIX, HCL, PROTO, GRAPHQL, TEX, GROOVY, CRYSTAL;

/// The descriptors under the JSON and RON tokenizers.
extern const SyntaxDescriptor JSON, RON;
}  // namespace quorvel_widget_text_editor_core::sintaxis
