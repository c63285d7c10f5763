/*
 * Finds foldable blocks from indentation alone: a line heads a block if the next non-blank line is
 * indented deeper. sangria measures one line; plegable_desde, hay_plegable_en and
 * cadena_de_bloques read just the lines they need through a Proveedor, while plegables takes the
 * whole text in one pass. Blank lines never start or end a block.
 */
#include "quorvel_widget_text_editor_core/plegado.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::plegado {
// Keeps a reference to b, so the buffer must outlive the returned function.
Proveedor lineas_de(const buffer::Buffer& b) {
  return [&b](std::size_t i) -> std::optional<std::string> {
    if (i >= b.len_lines()) return std::nullopt;
    return b.line(i);
  };
}

std::optional<std::size_t> sangria(std::string_view text) {
  std::size_t width = 0;
  for (const char ch : text) {
    switch (ch) {
      case ' ':
        ++width;
        break;
      case '\t':
        // A tab goes to the next multiple of 4: width 1 gives 0 + 4 = 4, and width 4 gives 8.
        width = (width & ~std::size_t{3}) + 4;
        break;
      case '\n':
      case '\r':
        return std::nullopt;
      default:
        return width;
    }
  }
  return std::nullopt;
}

namespace {
// A blank line and a missing line both give nullopt; present tells them apart, so the scans can
// skip the first and stop at the second.
std::optional<std::size_t> width_of(const Proveedor& lineas, std::size_t i, bool& present) {
  const std::optional<std::string> text = lineas(i);
  present = text.has_value();
  return present ? sangria(*text) : std::nullopt;
}
}  // namespace

std::optional<Plegable> plegable_desde(std::size_t line, const Proveedor& lineas) {
  bool present = false;
  const auto base = width_of(lineas, line, present);
  if (!base) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t i = line + 1;; ++i) {
    const auto w = width_of(lineas, i, present);
    if (!present) break;
    if (!w) continue;
    if (*w <= *base) break;
    end = i;
  }
  if (!end) return std::nullopt;
  return Plegable{line, *end};
}

bool hay_plegable_en(std::size_t line, const Proveedor& lineas) {
  bool present = false;
  const auto base = width_of(lineas, line, present);
  if (!base) return false;
  for (std::size_t i = line + 1;; ++i) {
    const auto w = width_of(lineas, i, present);
    if (!present) return false;
    if (w) return *w > *base;
  }
}

std::vector<std::size_t> cadena_de_bloques(std::size_t first, std::size_t limit, const Proveedor& lineas) {
  // first + limit could overflow for a very large limit, so it is capped at the maximum.
  const std::size_t stop = limit > std::numeric_limits<std::size_t>::max() - first
                               ? std::numeric_limits<std::size_t>::max()
                               : first + limit;
  std::optional<std::size_t> h;
  bool present = false;
  for (std::size_t i = first; i < stop; ++i) {
    h = width_of(lineas, i, present);
    if (!present || h) break;
  }
  std::vector<std::size_t> out;
  if (!h) return out;
  const std::size_t low = first > limit ? first - limit : 0;
  // Walks up and keeps each line indented less than the last one kept: with indents 0, 4, 8, 8 and
  // first = 3 it takes 1, then 0, and the reverse below gives {0, 1}.
  for (std::size_t i = first; i-- > low;) {
    const auto s = width_of(lineas, i, present);
    if (!s || *s >= *h) continue;
    out.push_back(i);
    h = s;
    if (*s == 0) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Plegable> plegables(std::vector<std::string> lines) {
  std::vector<Plegable> out;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  std::size_t prev = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto s = sangria(lines[l]);
    if (!s) continue;
    // Closes the blocks that this line is not inside. Indents on the stack rise strictly; line
    // indents 0, 4, 4, 0 give one region, {0, 2}.
    while (!stack.empty() && stack.back().second >= *s) {
      if (stack.back().first < prev) out.push_back({stack.back().first, prev});
      stack.pop_back();
    }
    stack.emplace_back(l, *s);
    prev = l;
  }
  while (!stack.empty()) {
    if (stack.back().first < prev) out.push_back({stack.back().first, prev});
    stack.pop_back();
  }
  // Each header line occurs once, so a plain sort keeps the order stable.
  std::sort(out.begin(), out.end(), [](const Plegable& a, const Plegable& b) { return a.inicio < b.inicio; });
  return out;
}

std::optional<Plegable> plegable_en(const std::vector<Plegable>& regions, std::size_t line) {
  const auto it =
      std::find_if(regions.begin(), regions.end(), [&](const Plegable& p) { return p.inicio == line; });
  if (it == regions.end()) return std::nullopt;
  return *it;
}
}  // namespace quorvel_widget_text_editor_core::plegado
