#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/textlayout/layout.hpp"

namespace quorvel_text {
/// Every parameter a plain layout depends on. Floats compare and hash by their bit patterns:
/// 0.0 and -0.0 are different keys, and a NaN equals itself.
struct ShapeKey {
  std::string text;
  float size = 0;
  std::optional<float> max_width;
  std::uint8_t align = 0;
  float line_height = 0;
  bool italic = false;
  std::optional<std::string> family;
  float weight = 0;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0;
  float word_spacing = 0;
  bool overflow_anywhere = false;
  std::string features;
  std::string variations;
  float width = 0;

  bool operator==(const ShapeKey& other) const;
};

/// Hashes a key with a seed of its own.
struct ShapeKeyHash {
  std::uint64_t seed;
  std::size_t operator()(const ShapeKey& key) const;
};

/// Two generations of plain layouts: lookups promote from the older one; when the current one
/// is full at a miss, the older one is dropped whole and the current one takes its place.
class ShapeCache {
 public:
  /// Entries of the current generation at which it is retired.
  static constexpr std::uint64_t kCapacidad = 512;
  using Generation = std::unordered_map<ShapeKey, platform::textlayout::Layout, ShapeKeyHash>;

  ShapeCache();

  /// A copy of the stored layout, counting a hit; nothing (and no count) when absent.
  std::optional<platform::textlayout::Layout> find(const ShapeKey& key);
  /// Stores a layout built after a miss, retiring the current generation first when full.
  void insert(ShapeKey key, platform::textlayout::Layout layout);
  void count_miss() { ++fallos_; }
  /// Empties both generations; the counters stay.
  void clear();

  std::uint64_t aciertos() const { return aciertos_; }
  std::uint64_t fallos() const { return fallos_; }
  std::uint64_t capacidad() const { return capacidad_; }
  std::size_t actual_len() const { return actual_.size(); }
  std::size_t anterior_len() const { return anterior_.size(); }
  bool in_actual(const ShapeKey& key) const { return actual_.contains(key); }
  bool in_anterior(const ShapeKey& key) const { return anterior_.contains(key); }

 private:
  Generation actual_;
  Generation anterior_;
  std::uint64_t capacidad_ = kCapacidad;
  std::uint64_t aciertos_ = 0;
  std::uint64_t fallos_ = 0;
};
}  // namespace quorvel_text
