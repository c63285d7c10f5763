#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"
#include "tolvane_core/documento.hpp"

namespace tolvane_net {
/// The most characters of a pointer's name that are kept: what a pointer label shows.
inline constexpr std::size_t kNombreMaximo = 64;

/// `nombre` as well-formed UTF-8 (ill-formed sequences become U+FFFD), cut to kNombreMaximo
/// characters.
std::string nombre_acotado(std::string_view nombre);

/// One participant's pointer, in board units.
struct Presencia {
  std::string nombre{};  ///< display name; well-formed and at most kNombreMaximo characters once read
  float x = 0;
  float y = 0;
  std::array<std::uint8_t, 4> color{};  ///< red, green, blue, alpha
  bool dibujando = false;               ///< a drawing gesture is in progress
  friend bool operator==(const Presencia&, const Presencia&) = default;
};

/// The whole board.
struct Completo {
  tolvane_core::Documento doc{};
  friend bool operator==(const Completo&, const Completo&) = default;
};

/// Only the entries written since the previous send to a peer, deletion markers included.
struct Delta {
  tolvane_core::Documento doc{};
  friend bool operator==(const Delta&, const Delta&) = default;
};

/// What one session envelope carries; the alternative index is the variant index on the wire.
using Sobre = std::variant<Completo, Delta, Presencia>;

/// Appends the content: its variant index, then the board map or the presence fields.
void encode(platform::compact::Writer& w, const Sobre& sobre);
/// The encoded content as a new byte vector.
std::vector<std::uint8_t> a_bytes(const Sobre& sobre);
/// Reads one content from the front of `bytes`; trailing bytes are ignored. A presence's name is
/// read through `nombre_acotado`.
[[nodiscard]] std::expected<Sobre, platform::compact::DecodeError> decode_sobre(
    std::span<const std::uint8_t> bytes);
}  // namespace tolvane_net
