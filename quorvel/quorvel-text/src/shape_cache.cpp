/*
 * Keeps finished plain layouts so that the same text in the same style need not be shaped again. A
 * lookup takes a probe, a key of borrowed views with its hash, and searches the current generation
 * and then the previous one; a hit in the older map moves the entry to the current one. When the
 * current map is full it becomes the previous one, and what that held before is dropped. Stored
 * entries rebind their keys to memory that lives as long as they do.
 */
#include "quorvel_text/shape_cache.hpp"

#include <algorithm>
#include <bit>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/fasthash/hasher.hpp"

namespace quorvel_text {
namespace {
// Floats are compared and hashed by bit pattern, which keeps equality and hash in step: 0.0 and
// -0.0 are different keys, and a NaN equals itself, so its entry can be found again.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

bool same(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() && (!a || bits(*a) == bits(*b));
}

void put(std::string& out, const void* data, std::size_t n) { out.append(static_cast<const char*>(data), n); }
void put_u32(std::string& out, std::uint32_t v) { put(out, &v, sizeof v); }
void put_f32(std::string& out, float v) { put_u32(out, bits(v)); }
void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// The length goes first so that neighbouring strings cannot run together: "ab" then "c" differs
// from "a" then "bc".
void put_str(std::string& out, std::string_view s) {
  const std::uint64_t n = s.size();
  put(out, &n, sizeof n);
  out.append(s);
}

// Eight buckets an entry: a miss (every layout built) mostly finds its bucket empty, where a full
// bucket would make the lookup walk the cold nodes of layouts built long before.
constexpr std::size_t kBuckets = 8 * ShapeCache::kCapacidad;
}  // namespace

// Borrows text and style, which must outlive the key. max_lines and ellipsis are left out because
// cached layouts are made without a line limit. A new style field that affects the plain layout
// belongs here, in operator== and in the hash.
ShapeKey ShapeKey::of(std::string_view text, std::optional<float> max_width, const TextStyle& style) {
  return {.text = text,
          .size = style.size,
          .max_width = max_width,
          .align = style.align,
          .line_height = style.line_height,
          .italic = style.italic,
          .family = style.family_name(),
          .weight = style.weight,
          .underline = style.underline,
          .strikethrough = style.strikethrough,
          .letter_spacing = style.letter_spacing,
          .word_spacing = style.word_spacing,
          .overflow_anywhere = style.overflow_anywhere,
          .features = style.features,
          .variations = style.variations,
          .width = style.width};
}

bool ShapeKey::operator==(const ShapeKey& o) const {
  return text == o.text && bits(size) == bits(o.size) && same(max_width, o.max_width) && align == o.align &&
         bits(line_height) == bits(o.line_height) && italic == o.italic && family == o.family &&
         bits(weight) == bits(o.weight) && underline == o.underline && strikethrough == o.strikethrough &&
         bits(letter_spacing) == bits(o.letter_spacing) && bits(word_spacing) == bits(o.word_spacing) &&
         overflow_anywhere == o.overflow_anywhere && features == o.features && variations == o.variations &&
         bits(width) == bits(o.width);
}

std::size_t ShapeKeyHash::operator()(const ShapeKey& k) const {
  // The text goes through the hasher in place; its hash and the other fields make a short buffer.
  thread_local std::string buffer;
  buffer.clear();
  const std::uint64_t text_hash = platform::fasthash::hash_with_seed(
      {reinterpret_cast<const std::uint8_t*>(k.text.data()), k.text.size()}, seed);
  put(buffer, &text_hash, sizeof text_hash);
  put_f32(buffer, k.size);
  // The presence byte keeps an absent width distinct from a present one, whatever bytes follow.
  put_u8(buffer, k.max_width.has_value());
  if (k.max_width) put_f32(buffer, *k.max_width);
  put_u8(buffer, std::to_underlying(k.align));
  put_f32(buffer, k.line_height);
  put_u8(buffer, k.italic);
  put_u8(buffer, k.family.has_value());
  if (k.family) put_str(buffer, *k.family);
  put_f32(buffer, k.weight);
  put_u8(buffer, k.underline);
  put_u8(buffer, k.strikethrough);
  put_f32(buffer, k.letter_spacing);
  put_f32(buffer, k.word_spacing);
  put_u8(buffer, k.overflow_anywhere);
  put_str(buffer, k.features);
  put_str(buffer, k.variations);
  put_f32(buffer, k.width);
  return platform::fasthash::hash_with_seed(
      {reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()}, seed);
}

// The probe's views belong to the caller, so the key is pointed at lasting memory: the layout's
// text when it is equal, which saves a copy, and the entry's own buffer for the rest. The entry
// must stay put in its node, as its views point into itself.
ShapeCache::Stored::Stored(const Probe& probe, const platform::textlayout::Layout& layout)
    : key(probe.key), hash(probe.hash) {
  const bool text_in_layout = layout.text() == key.text;
  // Room for every piece first, so that the views taken as they go in stay valid.
  strings.reserve((text_in_layout ? 0 : key.text.size()) + (key.family ? key.family->size() : 0) +
                  key.features.size() + key.variations.size());
  const auto own = [&](std::string_view s) {
    const std::size_t at = strings.size();
    strings.append(s);
    return std::string_view(strings).substr(at);
  };
  key.text = text_in_layout ? layout.text() : own(key.text);
  if (key.family) key.family = own(*key.family);
  key.features = own(key.features);
  key.variations = own(key.variations);
}

ShapeCache::ShapeCache()
    : hash_{platform::fasthash::random_seed()}, actual_(kBuckets), anterior_(kBuckets) {}

std::optional<platform::textlayout::Layout> ShapeCache::find(const Probe& probe) {
  if (!actual_.empty()) {
    if (const auto it = actual_.find(probe); it != actual_.end()) {
      ++aciertos_;
      return it->second;
    }
  }
  if (anterior_.empty()) return std::nullopt;
  if (const auto it = anterior_.find(probe); it != anterior_.end()) {
    // Moving the node rather than the element keeps the key's views valid. The layout is copied
    // out before the insert empties the handle.
    auto node = anterior_.extract(it);
    platform::textlayout::Layout layout = node.mapped();
    actual_.insert(std::move(node));
    ++aciertos_;
    return layout;
  }
  return std::nullopt;
}

void ShapeCache::insert(const Probe& probe, platform::textlayout::Layout layout) {
  // With a capacity of 2, A and B fill the map and C retires them; a find of A brings it back
  // beside C, and inserting D then retires C and A and drops B.
  if (actual_.size() >= capacidad_) {
    // The retired generation's bucket array serves the new one.
    anterior_.swap(actual_);
    actual_.clear();
  }
  // The key is built before the layout moves into the value, because it reads the layout's text;
  // that text must keep its address through the move.
  actual_.emplace(std::piecewise_construct, std::forward_as_tuple(probe, layout),
                  std::forward_as_tuple(std::move(layout)));
}

void ShapeCache::clear() {
  actual_.clear();
  anterior_.clear();
}
}  // namespace quorvel_text
