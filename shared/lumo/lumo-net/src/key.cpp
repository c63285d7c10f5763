/*
 * Encodes a DHT key as one kind byte followed by its hash.
 */
#include "lumo_net/key.hpp"

namespace lumo_net::key {
std::vector<std::uint8_t> DhtKey::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(33);
  if (const auto* other = std::get_if<record_kind::Otro>(&kind)) {
    // The high bit marks custom codes: 0x05 goes out as 0x85.
    out.push_back(static_cast<std::uint8_t>(other->code | 0x80));
  } else {
    out.push_back(static_cast<std::uint8_t>(kind.index() + 1));
  }
  out.insert(out.end(), hash.begin(), hash.end());
  return out;
}
}  // namespace lumo_net::key
