#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel_widget_text_editor_core/highlight/span.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/descriptor.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
/// Span lines of a whole text under a descriptor, from the normal state at line 0.
highlight::SpanLines tokenizar(std::string_view text, const SyntaxDescriptor& d);
/// Whether `word` is in `list`, optionally ignoring ASCII case.
bool clasificar(bool ignore_case, std::u32string_view word, std::span<const std::string_view> list);
/// Whether `c` may begin an identifier.
bool inicio_ident(char32_t c, const SyntaxDescriptor& d);
/// Whether `c` may continue an identifier.
bool cuerpo_ident(char32_t c, const SyntaxDescriptor& d);
/// First column at or after `from` where `needle` occurs in `line`.
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t from, std::string_view needle);
}  // namespace quorvel_widget_text_editor_core::sintaxis
