#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fasthash/hasher.hpp"
#include "platform/vector/encoding.hpp"
#include "platform/vector/scene.hpp"

namespace quorvel_raster::huella {
/// Names of the per-part fingerprints, in report order.
inline constexpr std::array<std::string_view, 6> kTramos{"path_tags", "path_data", "draw_tags",
                                                         "draw_data", "transforms", "resources"};

/// Fingerprint of the whole encoding, for telling an unchanged frame from a changed one within one
/// process; image pixels never enter it. Always present.
std::optional<std::uint64_t> huella_escena(const platform::vector::Scene& escena);

/// One fingerprint per part of the encoding, in the order of `kTramos`. An empty stream (or no
/// transforms) reports the hasher's fixed seed.
std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const platform::vector::Scene& escena);

/// Feeds the six f32 bit patterns of the transform, matrix then translation.
void hash_transform(const platform::vector::Transform& transform, platform::fasthash::Hasher& hasher);

/// Feeds patches, colour stops, glyphs, glyph runs and variation coordinates, in that order.
void hash_resources(const platform::vector::Resources& resources, platform::fasthash::Hasher& hasher);

/// Every word of the path data stream read as an f32, in order.
std::vector<float> coords_de_paths(const platform::vector::Scene& escena);
}  // namespace quorvel_raster::huella
