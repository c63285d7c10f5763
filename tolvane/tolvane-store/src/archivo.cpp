#include "tolvane_store/archivo.hpp"

#include <algorithm>

#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace tolvane_store {
std::vector<std::uint8_t> Archivo::a_bytes() const {
  platform::compact::Writer w;
  w.u16(version);
  w.str(titulo);
  doc.encode(w);
  return w.take();
}

std::expected<Archivo, ErrorStore> Archivo::desde_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kMarca.size() && std::ranges::equal(bytes.first(kMarca.size()), kMarca)) {
    bytes = bytes.subspan(kMarca.size());
  }
  platform::compact::Reader r(bytes);
  const auto version = r.u16();
  if (!version) return std::unexpected(ErrorStore{ErrorStore::Formato{}});
  // Earlier builds saved titles and texts as given, ill-formed UTF-8 included; they open repaired.
  auto titulo = r.str_repaired();
  if (!titulo) return std::unexpected(ErrorStore{ErrorStore::Formato{}});
  auto doc = tolvane_core::Documento::decode(r);
  if (!doc) return std::unexpected(ErrorStore{ErrorStore::Formato{}});
  if (*version > kVersion) return std::unexpected(ErrorStore{ErrorStore::Version{*version}});
  // A replica could not keep counting past these timestamps or sequences.
  if (!tolvane_core::admisible(*doc)) return std::unexpected(ErrorStore{ErrorStore::Formato{}});
  return Archivo{.version = *version, .titulo = std::move(*titulo), .doc = std::move(*doc)};
}
}  // namespace tolvane_store
