#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/textlayout/layout.hpp"
#include "quorvel_text/text_style.hpp"

namespace quorvel_text {
/// Every parameter a plain layout depends on. The strings are views: of the caller's text while
/// looking up, of the entry's own copy once stored. Floats compare and hash by their bit
/// patterns: 0.0 and -0.0 are different keys, and a NaN equals itself.
struct ShapeKey {
  std::string_view text;
  float size = 0;
  std::optional<float> max_width;
  TextAlign align = TextAlign::Start;
  float line_height = 0;
  bool italic = false;
  std::optional<std::string_view> family;
  float weight = 0;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0;
  float word_spacing = 0;
  bool overflow_anywhere = false;
  std::string_view features;
  std::string_view variations;
  float width = 0;

  /// The key of `text` in `style` at a wrap width; it views the style's strings.
  static ShapeKey of(std::string_view text, std::optional<float> max_width, const TextStyle& style);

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

  /// A key and its hash, computed once for the lookup and the insert after a miss.
  struct Probe {
    ShapeKey key;
    std::size_t hash;
  };

  ShapeCache();

  Probe probe(const ShapeKey& key) const { return {key, hash_(key)}; }
  /// A copy of the stored layout, counting a hit; nothing (and no count) when absent.
  std::optional<platform::textlayout::Layout> find(const Probe& probe);
  /// Stores a layout built after a miss, retiring the current generation first when full; an
  /// entry already stored under the key stays.
  void insert(const Probe& probe, platform::textlayout::Layout layout);
  void count_miss() { ++fallos_; }
  /// Empties both generations; the counters stay.
  void clear();

  std::uint64_t aciertos() const { return aciertos_; }
  std::uint64_t fallos() const { return fallos_; }
  std::uint64_t capacidad() const { return capacidad_; }
  std::size_t actual_len() const { return actual_.size(); }
  std::size_t anterior_len() const { return anterior_.size(); }
  bool in_actual(const ShapeKey& key) const { return actual_.contains(probe(key)); }
  bool in_anterior(const ShapeKey& key) const { return anterior_.contains(probe(key)); }

 private:
  /// A stored key, built in its node and never moved: the text views the layout's own copy
  /// where the layout is of that text, and the other strings (and any other text) are kept in
  /// one string of its own.
  struct Stored {
    Stored(const Probe& probe, const platform::textlayout::Layout& layout);
    Stored(const Stored&) = delete;
    Stored& operator=(const Stored&) = delete;
    std::string strings;
    ShapeKey key;
    std::size_t hash;
  };
  /// Hashes and compares stored keys and probes alike, reading the hash each carries.
  struct ByHash {
    using is_transparent = void;
    std::size_t operator()(const Stored& s) const { return s.hash; }
    std::size_t operator()(const Probe& p) const { return p.hash; }
  };
  struct SameKey {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.hash == b.hash && a.key == b.key;
    }
  };
  using Generation = std::unordered_map<Stored, platform::textlayout::Layout, ByHash, SameKey>;

  ShapeKeyHash hash_;
  Generation actual_;
  Generation anterior_;
  std::uint64_t capacidad_ = kCapacidad;
  std::uint64_t aciertos_ = 0;
  std::uint64_t fallos_ = 0;
};
}  // namespace quorvel_text
