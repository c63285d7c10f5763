#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::textlayout {
/// How a grapheme cluster asks to be presented.
enum class EmojiPresentation : std::uint8_t {
  None,     ///< the first code point is not an emoji character
  Default,  ///< an emoji character without a presentation selector
  Text,     ///< contains U+FE0E and no U+FE0F
  Emoji,    ///< contains U+FE0F
};

/// One extended grapheme cluster: bytes [start, end) of the text.
struct Cluster {
  std::size_t start = 0;
  std::size_t end = 0;
  EmojiPresentation emoji = EmojiPresentation::None;
  bool operator==(const Cluster&) const = default;
};

/// Walks the extended grapheme clusters of valid UTF-8 text in order.
class ClusterIterator {
 public:
  explicit ClusterIterator(std::string_view text);
  ~ClusterIterator();
  ClusterIterator(const ClusterIterator&) = delete;
  ClusterIterator& operator=(const ClusterIterator&) = delete;

  /// The next cluster; nothing once the text is exhausted.
  std::optional<Cluster> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::textlayout
