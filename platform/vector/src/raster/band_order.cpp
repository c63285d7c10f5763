/*
 * Sorts bands by recorded time, longest first, with ties by index. A changed cut zeroes the times,
 * and next must run before took because it sizes ns_.
 */
#include "band_order.hpp"

#include <algorithm>
#include <numeric>

namespace platform::vector::raster {
std::span<const std::uint32_t> BandOrder::next(std::size_t bands, int rows) {
  if (bands != ns_.size() || rows != rows_) {
    rows_ = rows;
    ns_.assign(bands, 0);
    order_.resize(bands);
    std::iota(order_.begin(), order_.end(), 0u);
    return order_;
  }
  std::sort(order_.begin(), order_.end(),
            [&](std::uint32_t a, std::uint32_t b) { return ns_[a] > ns_[b] || (ns_[a] == ns_[b] && a < b); });
  return order_;
}
}  // namespace platform::vector::raster
