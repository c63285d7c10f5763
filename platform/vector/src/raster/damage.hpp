#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chains.hpp"

namespace platform::vector::raster {
/// One frame's commands as signatures, with the box each can change.
struct CommandList {
  std::span<const std::uint64_t> signs;
  std::span<const PixelBox> boxes;
};

/// Where two frames' pixels can differ: the boxes of the commands of `before` and of `now` left
/// out of their longest common run of commands (in order). Outside those boxes every pixel is
/// changed by the same commands in the same order in both frames. None when more than `limit`
/// commands were added or dropped: the whole frame is then taken as changed.
std::optional<std::vector<PixelBox>> changed_boxes(const CommandList& before, const CommandList& now,
                                                   std::size_t limit);
}  // namespace platform::vector::raster
