#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/textlayout/font_collection.hpp"

namespace platform::textlayout {
/// The code points a face has glyphs for, read once from its fontconfig charset into one 256-bit
/// page per block of 256 code points, so that a look-up is an index and a bit test.
class Coverage {
 public:
  explicit Coverage(const FaceInfo& face);

  bool has(char32_t c) const {
    const std::size_t page = c >> 8;
    if (page >= index_.size() || index_[page] == kNoPage) return false;
    return (pages_[index_[page]][(c >> 5) & 7] >> (c & 31) & 1) != 0;
  }

 private:
  static constexpr std::uint16_t kNoPage = 0xFFFF;
  std::vector<std::uint16_t> index_;  // page number → entry of pages_
  std::vector<std::array<std::uint32_t, 8>> pages_;
};
}  // namespace platform::textlayout
