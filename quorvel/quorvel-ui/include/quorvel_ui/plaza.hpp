#pragma once

// Publishing presence artefacts: not done by this runtime. The entry exists for callers that hand
// their artefacts over; they are released unread.

#include <utility>
#include <vector>

namespace quorvel_ui::plaza {
/// Takes the artefacts and releases them; publishes nothing. The other two arguments are ignored.
template <class Artefacto, class A, class B>
void publicar_presencia(std::vector<Artefacto> artefactos, A&&, B&&) {
  std::vector<Artefacto> soltados = std::move(artefactos);
}
}  // namespace quorvel_ui::plaza
