/*
 * Picks the way a text is turned into span lines from the language set on the highlighter. Rust
 * and Python go through tree-sitter with their own classifier, a number of data and markup formats
 * have a tokenizer of their own, and many other languages share one tokenizer steered by a
 * descriptor. Whatever none of these covers comes back as plain lines. A request for a window of
 * lines is passed on as such only for the tree-sitter languages; the rest are highlighted in full
 * and then cut.
 */
#include "quorvel_widget_text_editor_core/highlight/highlighter.hpp"

#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/tokenizar.hpp"

namespace quorvel_widget_text_editor_core::highlight {
namespace {
namespace sx = sintaxis;

// Related languages share a descriptor, such as JavaScript with TypeScript or Java with Kotlin, so
// changing one affects both. Null means that no descriptor is assigned here, which also holds for
// languages that highlight serves directly. Because of the default case, a newly added language
// ends up here without a compile error.
const sx::SyntaxDescriptor* descriptor_of(Language language) {
  switch (language) {
    case Language::Js:
    case Language::Ts:
      return &sx::JS;
    case Language::C:
    case Language::Cpp:
      return &sx::C;
    case Language::Java:
    case Language::Kotlin:
      return &sx::JAVA;
    case Language::R:
      return &sx::ERRE;
    case Language::Terraform:
      return &sx::HCL;
    case Language::Protobuf:
      return &sx::PROTO;
    case Language::Go:
      return &sx::GO;
    case Language::Ruby:
      return &sx::RUBY;
    case Language::Php:
      return &sx::PHP;
    case Language::Swift:
      return &sx::SWIFT;
    case Language::Lua:
      return &sx::LUA;
    case Language::Zig:
      return &sx::ZIG;
    case Language::Haskell:
      return &sx::HASKELL;
    case Language::Shell:
      return &sx::SHELL;
    case Language::Sql:
      return &sx::SQL;
    case Language::Rhai:
      return &sx::RHAI;
    case Language::CSharp:
      return &sx::CSHARP;
    case Language::Scala:
      return &sx::SCALA;
    case Language::Dart:
      return &sx::DART;
    case Language::Nim:
      return &sx::NIM;
    case Language::Elixir:
      return &sx::ELIXIR;
    case Language::Erlang:
      return &sx::ERLANG;
    case Language::Clojure:
      return &sx::CLOJURE;
    case Language::Perl:
      return &sx::PERL;
    case Language::Julia:
      return &sx::JULIA;
    case Language::OCaml:
      return &sx::OCAML;
    case Language::Elisp:
      return &sx::ELISP;
    case Language::VimScript:
      return &sx::VIMSCRIPT;
    case Language::Asm:
      return &sx::ASM;
    case Language::PowerShell:
      return &sx::POWERSHELL;
    case Language::Batch:
      return &sx::BATCH;
    case Language::Make:
      return &sx::MAKE;
    case Language::CMake:
      return &sx::CMAKE;
    case Language::Dockerfile:
      return &sx::DOCKERFILE;
    case Language::Nix:
      return &sx::NIX;
    case Language::GraphQL:
      return &sx::GRAPHQL;
    case Language::Tex:
      return &sx::TEX;
    case Language::Groovy:
      return &sx::GROOVY;
    case Language::Crystal:
      return &sx::CRYSTAL;
    default:
      return nullptr;
  }
}
}  // namespace

// Languages with a route of their own return from the switch; the others leave it and are looked
// up by descriptor. A language without either still gets its lines, just without syntax colours.
SpanLines Highlighter::highlight(std::string_view text) const {
  switch (language) {
    case Language::Text:
      return plain_lines(text);
    case Language::Rust:
      return highlight_treesitter(language, text, rust_kind);
    case Language::Python:
      return highlight_treesitter(language, text, python_kind);
    case Language::Wat:
      return sx::wat(text);
    case Language::Json:
      return sx::json(text);
    case Language::Ron:
      return sx::ron(text);
    case Language::Toml:
      // TOML and INI use the same tokenizer and differ only in this flag, so a change to it has to
      // suit both.
      return sx::toml(text, false);
    case Language::Ini:
      return sx::toml(text, true);
    case Language::Yaml:
      return sx::yaml(text);
    case Language::Markdown:
      return sx::markdown(text);
    case Language::Css:
      return sx::css(text);
    case Language::Diff:
      return sx::diff(text);
    case Language::Html:
    case Language::Xml:
      return sx::marcado(text);
    default:
      break;
  }
  if (const sx::SyntaxDescriptor* d = descriptor_of(language)) return sx::tokenizar(text, *d);
  return plain_lines(text);
}

SpanLines Highlighter::highlight_lines(std::string_view text, std::size_t first, std::size_t count) const {
  switch (language) {
    case Language::Rust:
      return highlight_treesitter_lines(language, text, rust_kind, first, count);
    case Language::Python:
      return highlight_treesitter_lines(language, text, python_kind, first, count);
    default:
      // The line tokenizers carry their state from the first line on.
      return slice_lines(highlight(text), first, count);
  }
}
}  // namespace quorvel_widget_text_editor_core::highlight
