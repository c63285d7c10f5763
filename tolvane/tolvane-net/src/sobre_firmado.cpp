#include "tolvane_net/sobre_firmado.hpp"

#include <utility>

#include "format/cable/hash.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace tolvane_net {
format::Bytes32 SobreFirmado::id() const { return format::cable::hash(cuerpo); }

std::vector<std::uint8_t> SobreFirmado::a_bytes() const {
  platform::compact::Writer w;
  w.fixed(autor);
  w.bytes(cuerpo);
  w.fixed(firma);
  return w.take();
}

std::expected<SobreFirmado, platform::compact::DecodeError> SobreFirmado::desde_bytes(
    std::span<const std::uint8_t> bytes) {
  platform::compact::Reader r(bytes);
  const auto autor = r.fixed<32>();
  if (!autor) return std::unexpected(autor.error());
  auto cuerpo = r.bytes();
  if (!cuerpo) return std::unexpected(cuerpo.error());
  const auto firma = r.fixed<64>();
  if (!firma) return std::unexpected(firma.error());
  return SobreFirmado{.autor = *autor, .cuerpo = std::move(*cuerpo), .firma = *firma};
}
}  // namespace tolvane_net
