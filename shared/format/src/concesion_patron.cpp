/*
 * Decides whether a pattern covers a name and whether a pattern is well formed: "*", a prefix
 * ending in ".*", or an exact name.
 */
#include "format/concesion_tejido/patron.hpp"

namespace format::concesion_tejido {
namespace {
bool ends_with_dot_star(std::string_view p) { return p.size() >= 2 && p.ends_with(".*"); }
}  // namespace

bool patron_cubre(std::string_view patron, std::string_view nombre) {
  if (patron == "*") return true;
  if (ends_with_dot_star(patron)) {
    const std::string_view prefijo = patron.substr(0, patron.size() - 2);
    const std::size_t k = prefijo.size();
    // The size test comes first so that nombre[k] exists. "ab.*" covers "ab.c" and "ab.c.d", but
    // not "ab" or "ab.".
    return nombre.size() >= k + 2 && nombre[k] == '.' && nombre.substr(0, k) == prefijo;
  }
  return patron == nombre;
}

bool patron_bien_formado(std::string_view patron) {
  if (patron == "*") return true;
  if (ends_with_dot_star(patron)) {
    const std::string_view prefijo = patron.substr(0, patron.size() - 2);
    // The prefix is a single segment, so "a.*" passes and "a.b.*" does not.
    return !prefijo.empty() && prefijo.find_first_of(".*") == std::string_view::npos;
  }
  if (patron.find('*') != std::string_view::npos) return false;
  const std::size_t dot = patron.find('.');
  return dot != std::string_view::npos && dot != 0 && dot != patron.size() - 1;
}
}  // namespace format::concesion_tejido
