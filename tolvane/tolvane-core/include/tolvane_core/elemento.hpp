#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crdt/codec.hpp"
#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace tolvane_core {
/// Floats of elements compare by their stored bits, as their encoded bytes do: a NaN equals the
/// same NaN, so a board equals a byte-identical copy of itself, and 0 differs from -0.
constexpr bool mismos_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

/// A board position in board units (one unit is one pixel at zoom 1; y grows downward).
struct Punto {
  float x = 0;
  float y = 0;
  friend bool operator==(const Punto& a, const Punto& b) {
    return mismos_bits(a.x, b.x) && mismos_bits(a.y, b.y);
  }
};

/// A width and height in board units.
struct Tamano {
  float w = 0;
  float h = 0;
  friend bool operator==(const Tamano& a, const Tamano& b) {
    return mismos_bits(a.w, b.w) && mismos_bits(a.h, b.h);
  }
};

/// An RGBA colour; where a colour is optional, absence means the painter's default ink.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

/// A freehand stroke or polyline.
struct Trazo {
  std::vector<Punto> puntos{};  ///< in drawing order
  std::optional<Color> color{};
  float grosor = 0;  ///< line width
  friend bool operator==(const Trazo& a, const Trazo& b) {
    return a.puntos == b.puntos && a.color == b.color && mismos_bits(a.grosor, b.grosor);
  }
};

struct Texto {
  Punto pos{};  ///< top-left corner of the text box
  std::string texto{};
  float tamano = 0;  ///< font size
  std::optional<Color> color{};
  friend bool operator==(const Texto& a, const Texto& b) {
    return a.pos == b.pos && a.texto == b.texto && mismos_bits(a.tamano, b.tamano) && a.color == b.color;
  }
};

struct Flecha {
  Punto desde{};  ///< the tail
  Punto hasta{};  ///< the head
  std::optional<Color> color{};
  float grosor = 0;
  friend bool operator==(const Flecha& a, const Flecha& b) {
    return a.desde == b.desde && a.hasta == b.hasta && a.color == b.color && mismos_bits(a.grosor, b.grosor);
  }
};

struct Rectangulo {
  Punto origen{};                  ///< the corner the size extends from
  Tamano tamano{};                 ///< may be negative
  std::optional<Color> color{};    ///< outline
  float grosor = 0;                ///< outline width
  std::optional<Color> relleno{};  ///< fill; absent means none
  friend bool operator==(const Rectangulo& a, const Rectangulo& b) {
    return a.origen == b.origen && a.tamano == b.tamano && a.color == b.color &&
           mismos_bits(a.grosor, b.grosor) && a.relleno == b.relleno;
  }
};

struct Elipse {
  Punto centro{};
  Punto radios{};                  ///< horizontal radius in x, vertical radius in y
  std::optional<Color> color{};    ///< outline
  float grosor = 0;                ///< outline width
  std::optional<Color> relleno{};  ///< fill; absent means none
  friend bool operator==(const Elipse& a, const Elipse& b) {
    return a.centro == b.centro && a.radios == b.radios && a.color == b.color &&
           mismos_bits(a.grosor, b.grosor) && a.relleno == b.relleno;
  }
};

/// A plot of y = f(x).
struct Funcion {
  std::string formula{};         ///< in the variable x
  float desde = 0;               ///< first x plotted
  float hasta = 0;               ///< last x plotted
  Punto origen{};                ///< board position of x = 0, y = 0
  float escala = 0;              ///< board units per unit of x and of y
  std::optional<Color> color{};  ///< curve
  friend bool operator==(const Funcion& a, const Funcion& b) {
    return a.formula == b.formula && mismos_bits(a.desde, b.desde) && mismos_bits(a.hasta, b.hasta) &&
           a.origen == b.origen && mismos_bits(a.escala, b.escala) && a.color == b.color;
  }
};

/// One board element; the alternative index is the variant index in files and on the wire.
using Elemento = std::variant<Trazo, Texto, Flecha, Rectangulo, Elipse, Funcion>;

/// The largest line width or text size, in board units, that an element holds.
inline constexpr float kMedidaMaxima = 1024;

/// `v` within [-kMedidaMaxima, kMedidaMaxima]; NaN becomes 0.
float acotar_medida(float v);
/// The element with its line width or text size within that range.
Elemento con_medidas_acotadas(Elemento elemento);

/// Appends the element: its variant index, then its fields in declaration order.
void encode(platform::compact::Writer& w, const Elemento& elemento);

/// Reads one element from the front of `r`; ill-formed UTF-8 in its texts becomes U+FFFD and its
/// width or text size is brought within range.
[[nodiscard]] std::expected<Elemento, platform::compact::DecodeError> decode_elemento(
    platform::compact::Reader& r);
}  // namespace tolvane_core

template <>
struct crdt::Codec<tolvane_core::Elemento> {
  static constexpr std::size_t min_size = 1;
  static void write(platform::compact::Writer& w, const tolvane_core::Elemento& e) {
    tolvane_core::encode(w, e);
  }
  [[nodiscard]] static std::expected<tolvane_core::Elemento, platform::compact::DecodeError> read(
      platform::compact::Reader& r) {
    return tolvane_core::decode_elemento(r);
  }
};
