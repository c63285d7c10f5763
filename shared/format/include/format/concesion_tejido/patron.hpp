#pragma once

#include <string_view>

namespace format::concesion_tejido {
/// Whether the pattern covers the name: "*" covers everything, "x.*" covers names "x." followed by at
/// least one byte, any other pattern only itself.
bool patron_cubre(std::string_view patron, std::string_view nombre);

/// Whether the pattern is "*", "x.*" with a non-empty x free of '.' and '*', or a star-free name
/// whose first '.' is neither its first nor its last byte.
bool patron_bien_formado(std::string_view patron);
}  // namespace format::concesion_tejido
