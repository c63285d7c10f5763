#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string_view>
#include <utility>

namespace quorvel_hal::aviso {
/// True once standard error turned out to be a broken pipe; nothing is written from then on.
bool enmudecido();

namespace detail {
void escribir_linea(std::string_view mensaje);
}  // namespace detail

/// Writes the formatted message and one line feed to standard error as one line. Never fails towards
/// the caller; after a broken pipe it costs one atomic load and formats nothing.
template <typename... Args>
void escribir(fmt::format_string<Args...> plantilla, Args&&... args) {
  if (enmudecido()) return;
  // Short lines stay on the stack; the line is then written whole, so lines never interleave.
  fmt::basic_memory_buffer<char, 512> linea;
  fmt::format_to(std::back_inserter(linea), plantilla, std::forward<Args>(args)...);
  detail::escribir_linea(std::string_view(linea.data(), linea.size()));
}
}  // namespace quorvel_hal::aviso
