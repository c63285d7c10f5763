/*
 * Turns a board element into bytes and back, and bounds the widths and text sizes it carries.
 * encode writes the variant index and then the fields of that alternative; decode_elemento reads
 * the index, picks the alternative and fills it through a chain of Campos calls. The two sides
 * share no description of the layout, so the field order in each visitor of encode has to match
 * the chain for the same type. Decoding can change values on the way in: widths and text sizes are
 * clamped and ill-formed text is repaired.
 */
#include "tolvane_core/elemento.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/overload.hpp"

namespace tolvane_core {
namespace {
using platform::compact::DecodeError;
using platform::compact::Reader;
using platform::compact::Writer;

void put(Writer& w, Punto p) {
  w.f32(p.x);
  w.f32(p.y);
}

// The channels go out as r, g, b, a and get_rgba picks them back by position, so the two must
// change together.
void put(Writer& w, const std::optional<Color>& c) {
  w.option(c, [](Writer& out, const Color& v) {
    out.u8(v.r);
    out.u8(v.g);
    out.u8(v.b);
    out.u8(v.a);
  });
}

std::expected<Punto, DecodeError> get_punto(Reader& r) {
  const auto x = r.f32();
  if (!x) return std::unexpected(x.error());
  const auto y = r.f32();
  if (!y) return std::unexpected(y.error());
  return Punto{.x = *x, .y = *y};
}

std::expected<Color, DecodeError> get_rgba(Reader& r) {
  const auto b = r.fixed<4>();
  if (!b) return std::unexpected(b.error());
  return Color{.r = (*b)[0], .g = (*b)[1], .b = (*b)[2], .a = (*b)[3]};
}

std::expected<std::optional<Color>, DecodeError> get_color(Reader& r) { return r.option(get_rgba); }

// Each field reader stores into `out` and reports failure; `fields` stops at the first one.
struct Campos {
  Reader& r;
  // Meaningful only once ok is false; read_variant does not look at it otherwise.
  DecodeError error = DecodeError::UnexpectedEnd;
  bool ok = true;

  template <class T, class F>
  Campos& leer(T& out, F&& read) {
    // After the first failure the rest of the chain still runs but neither reads nor stores, so
    // the error kept is the first one and no later field is taken from the wrong place.
    if (!ok) return *this;
    auto v = read(r);
    if (!v) {
      ok = false;
      error = v.error();
    } else {
      out = std::move(*v);
    }
    return *this;
  }
  Campos& punto(Punto& p) { return leer(p, get_punto); }
  Campos& f32(float& v) {
    return leer(v, [](Reader& in) { return in.f32(); });
  }
  // A width or size from outside, however large or not a number, paints a bounded area.
  Campos& medida(float& v) {
    return leer(v, [](Reader& in) -> std::expected<float, DecodeError> {
      const auto leido = in.f32();
      if (!leido) return leido;
      return acotar_medida(*leido);
    });
  }
  Campos& color(std::optional<Color>& c) { return leer(c, get_color); }
  // Boards saved and peers running before texts were repaired on entry can hold ill-formed UTF-8;
  // it is repaired here rather than costing the whole board or envelope.
  Campos& texto(std::string& s) {
    return leer(s, [](Reader& in) { return in.str_repaired(); });
  }
};

template <class T, class F>
std::expected<Elemento, DecodeError> read_variant(Reader& r, F&& fields) {
  // A failed chain can leave this half filled; it is then dropped and the caller gets just the
  // error.
  T value;
  Campos c{.r = r};
  fields(c, value);
  if (!c.ok) return std::unexpected(c.error);
  return Elemento{std::move(value)};
}
}  // namespace

void encode(Writer& w, const Elemento& elemento) {
  // The number written is the alternative's position in the variant, and the switch in
  // decode_elemento is keyed on it. Reordering the alternatives, or inserting one before the end,
  // would change what existing bytes mean.
  w.variant(static_cast<std::uint32_t>(elemento.index()));
  std::visit(platform::Overload{
                 [&](const Trazo& e) {
                   w.seq(e.puntos, [](Writer& out, Punto p) { put(out, p); });
                   put(w, e.color);
                   w.f32(e.grosor);
                 },
                 [&](const Texto& e) {
                   put(w, e.pos);
                   w.str(e.texto);
                   w.f32(e.tamano);
                   put(w, e.color);
                 },
                 [&](const Flecha& e) {
                   put(w, e.desde);
                   put(w, e.hasta);
                   put(w, e.color);
                   w.f32(e.grosor);
                 },
                 [&](const Rectangulo& e) {
                   put(w, e.origen);
                   // Extents keep their sign in both directions; geom::caja is what turns a
                   // negative one round.
                   w.f32(e.tamano.w);
                   w.f32(e.tamano.h);
                   put(w, e.color);
                   w.f32(e.grosor);
                   put(w, e.relleno);
                 },
                 [&](const Elipse& e) {
                   put(w, e.centro);
                   put(w, e.radios);
                   put(w, e.color);
                   w.f32(e.grosor);
                   put(w, e.relleno);
                 },
                 [&](const Funcion& e) {
                   w.str(e.formula);
                   w.f32(e.desde);
                   w.f32(e.hasta);
                   put(w, e.origen);
                   w.f32(e.escala);
                   put(w, e.color);
                 },
             },
             elemento);
}

float acotar_medida(float v) {
  // This test has to come first: NaN compares false with both limits, so clamp would hand it back
  // unchanged. Infinities need no such case, they end at plus or minus kMedidaMaxima.
  if (std::isnan(v)) return 0;
  return std::clamp(v, -kMedidaMaxima, kMedidaMaxima);
}

// Applies to an element in memory the same bound that medida applies while decoding, so a value
// passed through here is not altered again when it is read back. The generic handler needs a
// grosor member, which is why Texto, bounded by its text size, and Funcion, which has neither, get
// handlers of their own.
Elemento con_medidas_acotadas(Elemento elemento) {
  std::visit(platform::Overload{
                 [](Texto& e) { e.tamano = acotar_medida(e.tamano); },
                 [](Funcion&) {},
                 [](auto& e) { e.grosor = acotar_medida(e.grosor); },
             },
             elemento);
  return elemento;
}

std::expected<Elemento, DecodeError> decode_elemento(Reader& r) {
  const auto index = r.variant();
  if (!index) return std::unexpected(index.error());
  switch (*index) {
    case 0:
      return read_variant<Trazo>(r, [](Campos& c, Trazo& e) {
        c.leer(e.puntos, [](Reader& in) { return in.seq(8, get_punto); }).color(e.color).medida(e.grosor);
      });
    case 1:
      return read_variant<Texto>(
          r, [](Campos& c, Texto& e) { c.punto(e.pos).texto(e.texto).medida(e.tamano).color(e.color); });
    case 2:
      return read_variant<Flecha>(
          r, [](Campos& c, Flecha& e) { c.punto(e.desde).punto(e.hasta).color(e.color).medida(e.grosor); });
    case 3:
      return read_variant<Rectangulo>(r, [](Campos& c, Rectangulo& e) {
        c.punto(e.origen).f32(e.tamano.w).f32(e.tamano.h).color(e.color).medida(e.grosor).color(e.relleno);
      });
    case 4:
      return read_variant<Elipse>(r, [](Campos& c, Elipse& e) {
        c.punto(e.centro).punto(e.radios).color(e.color).medida(e.grosor).color(e.relleno);
      });
    case 5:
      return read_variant<Funcion>(r, [](Campos& c, Funcion& e) {
        c.texto(e.formula).f32(e.desde).f32(e.hasta).punto(e.origen).f32(e.escala).color(e.color);
      });
    default:
      // An index above 5 is refused before a single field is read, as the length of an unknown
      // alternative cannot be told.
      return std::unexpected(DecodeError::BadEnum);
  }
}
}  // namespace tolvane_core
