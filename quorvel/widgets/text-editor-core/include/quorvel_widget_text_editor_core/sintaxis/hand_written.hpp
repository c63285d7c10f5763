#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
/// JSON: the generic tokenizer, with object keys as functions.
highlight::SpanLines json(std::string_view text);
/// RON: the generic tokenizer, with field names as functions.
highlight::SpanLines ron(std::string_view text);
/// TOML, or INI when `ini` is set (';' comments).
highlight::SpanLines toml(std::string_view text, bool ini);
/// Spans of a TOML or INI value from column `from` to the line end.
std::vector<highlight::Span> valor_toml(std::u32string_view line, std::size_t from);
highlight::SpanLines yaml(std::string_view text);
highlight::SpanLines markdown(std::string_view text);
/// HTML and XML.
highlight::SpanLines marcado(std::string_view text);
highlight::SpanLines css(std::string_view text);
/// Unified diffs: one span per line, by its first chars.
highlight::SpanLines diff(std::string_view text);
/// WebAssembly text format.
highlight::SpanLines wat(std::string_view text);
}  // namespace quorvel_widget_text_editor_core::sintaxis
