// Lays out arbitrary valid UTF-8 with styles, widths and alignments taken from the input, then
// queries carets and selections: nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/textlayout/builtin_fonts.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"
#include "platform/unicode/utf8.hpp"

namespace tl = platform::textlayout;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first four bytes are options and the rest is text, so a four-byte input lays out the empty
  // text.
  if (size < 4) return 0;
  // Built on the first input long enough, then shared by later ones.
  static tl::FontContext* fonts = [] {
    auto* f = new tl::FontContext;
    f->collection().register_font(tl::inter_regular());
    f->collection().register_font(tl::dejavu_sans());
    f->collection().register_font(tl::liberation_mono_regular());
    return f;
  }();
  static tl::LayoutContext* cx = new tl::LayoutContext;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  if (!platform::unicode::is_valid_utf8(text)) return 0;

  tl::RangedBuilder builder(*cx, *fonts, text, data[0] & 1);
  builder.defaults().size = 1 + data[1] % 48;
  builder.defaults().stack = tl::parse_font_stack(data[0] & 2 ? "Liberation Mono" : "Inter, emoji");
  builder.defaults().overflow_anywhere = data[0] & 4;
  builder.defaults().letter_spacing = static_cast<float>(data[2] % 5) - 2;
  // The size check keeps the modulus nonzero and the range ordered: with 3 bytes the start is at
  // most 2 and the end at least 2. The start may fall inside a multi-byte character.
  if (text.size() > 2) builder.push(data[3] % text.size(), text.size() - data[2] % 2, {.size = 30.0f, .italic = true});
  const std::optional<float> width = data[0] & 8 ? std::optional<float>(static_cast<float>(data[3])) : std::nullopt;
  // Two bits give 0 to 3, one per enumerator: 0x30 in the first byte selects Justified.
  const auto alignment = static_cast<tl::Alignment>((data[0] >> 4) & 3);
  const tl::Layout layout = builder.build(width, alignment, width);

  for (int i = 0; i < 4; ++i) {
    // Points span -40 to 725 across and -20 to 490 down, so some have negative coordinates.
    const tl::Cursor c = layout.hit_test(static_cast<float>(data[i] * 3) - 40, static_cast<float>(data[3 - i] * 2) - 20);
    (void)layout.cursor_rect(c);
    (void)layout.line_of(c);
  }
  (void)layout.selection_rects(data[1] % (text.size() + 1), text.size());
  return 0;
}
