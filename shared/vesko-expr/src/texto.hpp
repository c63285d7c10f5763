#pragma once

#include <cstddef>
#include <string_view>

namespace vesko_expr::detail {
/// The scalar value at byte `pos`, advancing past it; a byte that starts no well-formed UTF-8
/// sequence gives U+FFFD and advances by one.
char32_t decodificar(std::string_view texto, std::size_t& pos);

/// `texto` without Unicode White_Space at either end.
std::string_view recortar(std::string_view texto);
}  // namespace vesko_expr::detail
