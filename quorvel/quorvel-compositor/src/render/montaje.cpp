/*
 * Reduces the properties of a text that matter to its measurement to one 64-bit value, and ends
 * the process with a message when mounting fails. The fixed-size properties are packed and hashed
 * first, then each string is hashed with the previous result as its seed, so the order of the
 * steps is part of the value.
 */
#include "quorvel_compositor/render/montaje.hpp"

#include <array>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
#include "platform/fasthash/hasher.hpp"

namespace quorvel_compositor::render::montaje {
namespace {
/// Packs plain values into a fixed buffer for one allocation-free hash.
class Packer {
 public:
  // Does not check for room: the caller must stay within 96 bytes. text_signature uses 42 for
  // flags and counts, 24 for six floats and 4 for bools, plus the alignment.
  template <class T>
  void put(T value) {
    std::memcpy(bytes_.data() + used_, &value, sizeof(T));
    used_ += sizeof(T);
  }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), used_}; }

 private:
  std::array<std::uint8_t, 96> bytes_{};
  std::size_t used_ = 0;
};

std::uint64_t chain(std::string_view text, std::uint64_t seed) {
  return platform::fasthash::hash_with_seed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                            seed);
}
}  // namespace

std::optional<std::uint64_t> text_signature(const std::optional<TextSpec>& text) {
  // Tested before the spans, so a text with both runs and spans gives 0 rather than no value.
  if (!text || text->runs) return 0;
  if (text->spans) return std::nullopt;
  const TextSpec& t = *text;
  Packer p;
  p.put<std::uint8_t>(t.max_lines.has_value());
  p.put<std::uint64_t>(t.max_lines.value_or(0));
  // The lengths keep apart texts whose characters merely sit in a different string.
  p.put<std::uint64_t>(t.text.size());
  p.put<std::uint64_t>(t.features.size());
  p.put<std::uint64_t>(t.variations.size());
  p.put<std::uint8_t>(t.family.has_value());
  p.put<std::uint64_t>(t.family ? t.family->size() : 0);
  for (float v : {t.size, t.weight, t.line_height, t.letter_spacing, t.word_spacing, t.width}) p.put(v);
  for (bool v : {t.italic, t.ellipsis, t.no_wrap, t.overflow_anywhere}) p.put<std::uint8_t>(v);
  p.put(std::to_underlying(t.align));
  std::uint64_t h = platform::fasthash::hash_with_seed(p.bytes(), platform::fasthash::kFixedSeed);
  h = chain(t.text, h);
  h = chain(t.features, h);
  h = chain(t.variations, h);
  if (t.family) h = chain(*t.family, h);
  return h;
}

void mount_failure(const char* what, const std::string& message) {
  platform::diag::fatal(fmt::format("{}: {}", what, message));
}
}  // namespace quorvel_compositor::render::montaje
