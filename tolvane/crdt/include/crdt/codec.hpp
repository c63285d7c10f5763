#pragma once

#include <concepts>
#include <cstddef>
#include <expected>

#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace crdt {
/// How keys and values of a replicated map are written in the compact record encoding. Specialise it
/// with `write`, `read` and `min_size` (the fewest bytes one encoded value takes, at least 1).
template <class T>
struct Codec;

template <class T>
concept Codificable = requires(platform::compact::Writer& w, platform::compact::Reader& r, const T& v) {
  Codec<T>::write(w, v);
  { Codec<T>::read(r) } -> std::same_as<std::expected<T, platform::compact::DecodeError>>;
  { Codec<T>::min_size } -> std::convertible_to<std::size_t>;
};
}  // namespace crdt
