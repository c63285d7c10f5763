#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

namespace quorvel_widget_text_editor_core::plegado {
/// A foldable region: the header line and the last line, `inicio` < `fin`.
struct Plegable {
  std::size_t inicio = 0;
  std::size_t fin = 0;
  friend bool operator==(const Plegable&, const Plegable&) = default;
};

/// Gives the text of line i, or nothing past the last line.
using Proveedor = std::function<std::optional<std::string>(std::size_t)>;

/// A provider over the lines of a buffer.
Proveedor lineas_de(const buffer::Buffer& b);

/// Indentation width (a tab moves to the next multiple of 4); nothing for a blank line.
std::optional<std::size_t> sangria(std::string_view text);
/// The region whose header is `line`: the following lines indented deeper, blank lines inside included.
std::optional<Plegable> plegable_desde(std::size_t line, const Proveedor& lineas);
/// Whether a region starts at `line`, looking only at the next non-blank line.
bool hay_plegable_en(std::size_t line, const Proveedor& lineas);
/// The header lines enclosing `first`, outermost first, looking at most `limit` lines each way.
std::vector<std::size_t> cadena_de_bloques(std::size_t first, std::size_t limit, const Proveedor& lineas);
/// Every region of the text, sorted by header line.
std::vector<Plegable> plegables(std::vector<std::string> lines);
/// The first region of the list whose header is `line`.
std::optional<Plegable> plegable_en(const std::vector<Plegable>& regions, std::size_t line);
}  // namespace quorvel_widget_text_editor_core::plegado
