#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::vector::raster {
/// The order in which the workers take a frame's bands: the slowest of the last frame first, so
/// that the quick ones fill in at the end and the workers finish at nearly the same time. Frames
/// of a board change little from one to the next, so the last frame's times are a good guess.
class BandOrder {
 public:
  /// The order for a frame of `bands` bands of `rows` rows each: by the last frame's times when it
  /// was cut the same way, top to bottom otherwise.
  std::span<const std::uint32_t> next(std::size_t bands, int rows);
  /// Records how long band `band` of this frame took; bands may be recorded concurrently.
  void took(std::size_t band, std::int64_t ns) { ns_[band] = ns; }

 private:
  int rows_ = 0;
  std::vector<std::uint32_t> order_;
  std::vector<std::int64_t> ns_;
};
}  // namespace platform::vector::raster
