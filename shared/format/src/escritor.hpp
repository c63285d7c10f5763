#pragma once

#include <optional>

#include "format/bytes.hpp"
#include "platform/compact/writer.hpp"

namespace format::detail {
using platform::compact::Writer;

inline void put_b32(Writer& w, const Bytes32& b) { w.fixed(b); }
inline void put_b64(Writer& w, const Bytes64& b) { w.fixed(b); }
inline void put_opt_b32(Writer& w, const std::optional<Bytes32>& b) {
  w.option(b, [](Writer& ww, const Bytes32& v) { ww.fixed(v); });
}
inline void put_opt_u64(Writer& w, const std::optional<std::uint64_t>& v) {
  w.option(v, [](Writer& ww, std::uint64_t x) { ww.u64(x); });
}
}  // namespace format::detail
