/*
 * Copies a face's fontconfig charset into 256-bit pages reached through an index; a face without a
 * charset covers nothing.
 */
#include "coverage.hpp"

#include <fontconfig/fontconfig.h>

namespace platform::textlayout {
Coverage::Coverage(const FaceInfo& face) {
  const auto* set = static_cast<const FcCharSet*>(face.charset.get());
  if (set == nullptr) return;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(set, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(set, map, &next)) {
    const std::size_t page = base >> 8;
    if (page >= 0x1100) break;  // past U+10FFFF
    // Blocks skipped on the way stay kNoPage: a first block at U+4E00 is page 0x4E and grows the
    // index to 0x4F entries.
    if (page >= index_.size()) index_.resize(page + 1, kNoPage);
    index_[page] = static_cast<std::uint16_t>(pages_.size());
    std::array<std::uint32_t, 8>& bits = pages_.emplace_back();
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = map[i];
  }
}
}  // namespace platform::textlayout
