#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel_widget_text_editor_core::highlight {
/// The editor's language: plain text and 55 languages, one byte.
enum class Language : std::uint8_t {
  Text,
  Rust,
  Python,
  Wat,
  Js,
  Ts,
  Go,
  C,
  Cpp,
  Java,
  Kotlin,
  Ruby,
  Php,
  Swift,
  Lua,
  Zig,
  Haskell,
  Shell,
  Sql,
  Rhai,
  Json,
  Ron,
  Toml,
  Ini,
  Yaml,
  Markdown,
  Html,
  Xml,
  Css,
  Diff,
  CSharp,
  Scala,
  Dart,
  Nim,
  Elixir,
  Erlang,
  Clojure,
  R,
  Perl,
  Julia,
  OCaml,
  Elisp,
  VimScript,
  Asm,
  PowerShell,
  Batch,
  Make,
  CMake,
  Dockerfile,
  Nix,
  Terraform,
  Protobuf,
  GraphQL,
  Tex,
  Groovy,
  Crystal,
};

/// Number of languages, plain text included.
inline constexpr std::size_t kLanguageCount = 56;

/// The short display label ("Rust", "C++", "TeX").
std::string_view rotulo(Language language);
/// The language a tag names ("py", "typescript"), compared exactly after ASCII lowercasing; `Text` when none.
Language from_cell_language(std::string_view tag);
/// The language of a file name (directories are part of the name); `Text` when no rule matches.
Language from_file_name(std::string_view name);
}  // namespace quorvel_widget_text_editor_core::highlight
