#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atspi/mapping.hpp"
#include "atspi/objects.hpp"

namespace {
using namespace platform::a11y;
using namespace platform::a11y::atspi;

Node con(Role role, std::optional<Rect> bounds, std::vector<NodeId> children = {}) {
  Node n;
  n.role = role;
  n.bounds = bounds;
  n.children = std::move(children);
  return n;
}

// A window with nested groups, overlapping and empty boxes, boxes past the 32-bit range and one
// that is not a number, inputs with multibyte and broken UTF-8, and nodes with and without actions.
const Snapshot& arbol() {
  static const Snapshot snapshot = [] {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    TreeUpdate u;
    u.nodes.emplace_back(1, con(Role::Window, std::nullopt, {2, 3, 4, 5, 9}));
    Node boton = con(Role::Button, Rect{10, 10, 110, 40});
    boton.actions.add(Action::Click);
    boton.actions.add(Action::Focus);
    u.nodes.emplace_back(2, boton);
    u.nodes.emplace_back(3, con(Role::Group, Rect{0, 50, 400, 300}, {6, 7, 8}));
    Node texto = con(Role::TextInput, Rect{20, 60, 220, 90});
    texto.value = "año ☃ 𝄞 fin";
    u.nodes.emplace_back(6, texto);
    Node roto = con(Role::MultilineTextInput, Rect{20, 60, 220, 120});
    roto.value = std::string("\x80\xc3(a\xe2\x82", 6) + "z\xf0\x9f";
    u.nodes.emplace_back(7, roto);
    Node lista = con(Role::TreeItem, Rect{-5e9, -5e9, 5e9, 5e9}, {10});
    lista.actions.add(Action::Expand);
    lista.actions.add(Action::Collapse);
    lista.actions.add(Action::Click);
    u.nodes.emplace_back(8, lista);
    u.nodes.emplace_back(10, con(Role::Label, Rect{std::nan(""), 0, kInf, -kInf}));
    u.nodes.emplace_back(4, con(Role::Image, Rect{50, 50, 50, 50}));
    u.nodes.emplace_back(5, con(Role::Label, Rect{300, 10, 100, 5}));
    u.nodes.emplace_back(9, con(Role::Slider, std::nullopt));
    u.focus = 6;
    return Snapshot::of(std::move(u));
  }();
  return snapshot;
}

struct Lector {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  template <class T>
  T leer() {
    T v{};
    if (size - at >= sizeof v) {
      std::memcpy(&v, data + at, sizeof v);
      at += sizeof v;
    }
    return v;
  }
  std::string_view resto() const { return {reinterpret_cast<const char*>(data + at), size - at}; }
};

std::int32_t caracteres(std::string_view s) {
  std::int32_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
}  // namespace

// The numbers any client on the bus may send with a request (child indices, text ranges, points and
// coordinate systems, action indices, object paths), answered from a fixed tree as the handlers do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Snapshot& s = arbol();
  Lector in{data, size};
  const auto entries = s.entries();
  const std::uint8_t cual = in.leer<std::uint8_t>();
  const Snapshot::Entry& e = entries[cual % entries.size()];
  const std::pair<std::int32_t, std::int32_t> window{in.leer<std::int32_t>(), in.leer<std::int32_t>()};
  const auto a = in.leer<std::int32_t>();
  const auto b = in.leer<std::int32_t>();
  const auto coords = in.leer<std::uint32_t>();

  // A child index: a child of this node, at that place, or nothing.
  for (const Snapshot::Entry* padre : {&e, static_cast<const Snapshot::Entry*>(nullptr)}) {
    const auto hijo = child_at_index(s, padre, a);
    const std::size_t hijos = padre != nullptr ? padre->node.children.size() : 1;
    if (hijo.has_value() != (a >= 0 && static_cast<std::size_t>(a) < hijos)) __builtin_trap();
    if (!hijo) continue;
    const auto* h = s.find(*hijo);
    if (h == nullptr) __builtin_trap();
    if (padre != nullptr && (h->parent != padre->id || h->index_in_parent != static_cast<std::uint32_t>(a)))
      __builtin_trap();
  }

  // A box in any coordinate system keeps the node's size, and its window coordinates are its own.
  const Box propia = window_box(s, e);
  const Box caja = extents(s, e, window, coords);
  if (caja.w != propia.w || caja.h != propia.h || caja.w < 0 || caja.h < 0) __builtin_trap();
  if (coords == static_cast<std::uint32_t>(Coords::Window) && (caja.x != propia.x || caja.y != propia.y)) __builtin_trap();

  // A point: the node under it is this one or below it, holds the point, and no child of it does.
  const auto [x, y] = window_point(s, e, window, a, b, coords);
  const auto* hit = at_point(s, e, x, y);
  if ((hit != nullptr) != propia.contains(x, y)) __builtin_trap();
  if (hit != nullptr) {
    if (!window_box(s, *hit).contains(x, y)) __builtin_trap();
    for (const NodeId c : hit->node.children) {
      const auto* child = s.find(c);
      if (child != nullptr && window_box(s, *child).contains(x, y)) __builtin_trap();
    }
    const Snapshot::Entry* up = hit;
    while (up != &e) {
      if (up->parent == 0) __builtin_trap();
      up = s.find(up->parent);
      if (up == nullptr) __builtin_trap();
    }
  }

  // An action index names one of the listed actions or none.
  const auto listadas = listed_actions(e.node);
  const auto accion = action_at(e.node, a);
  if (accion.has_value() != (a >= 0 && static_cast<std::size_t>(a) < listadas.size())) __builtin_trap();
  if (accion && *accion != listadas[static_cast<std::size_t>(a)]) __builtin_trap();

  // A text range is a run of whole characters of the value, no longer than asked.
  const std::string_view valor = e.node.value ? std::string_view(*e.node.value) : std::string_view();
  const std::string_view trozo = text_between(valor, a, b);
  if (trozo.data() < valor.data() || trozo.data() + trozo.size() > valor.data() + valor.size()) __builtin_trap();
  if (!trozo.empty() && (static_cast<unsigned char>(trozo.front()) & 0xC0) == 0x80 && trozo.data() != valor.data())
    __builtin_trap();
  if (b < 0 && a <= 0 && trozo != valor) __builtin_trap();
  if (b >= 0 && caracteres(trozo) > std::max<std::int64_t>(0, std::int64_t{b} - std::max(a, 0))) __builtin_trap();

  // An object path names a node exactly when it is that node's own path.
  const std::string_view ruta = in.resto();
  if (const auto id = node_of(ruta)) {
    if (path_of(*id) != ruta) __builtin_trap();
  }
  if (node_of(path_of(e.id)) != e.id) __builtin_trap();
  return 0;
}
