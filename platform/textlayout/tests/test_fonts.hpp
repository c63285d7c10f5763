/*
 * Gives layout tests a ready engine: the system fonts of one test directory, read from its .conf
 * file and shared by the whole process, under a font context and a layout context. A test makes an
 * Engine, which registers the built-in fonts on top, then asks it for a builder to adjust or for a
 * finished layout. The lines of a layout can be turned into byte ranges to compare.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/textlayout/builtin_fonts.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"
#include "platform/textlayout/system_fonts.hpp"

namespace platform::textlayout::testing {
/// The fonts of one test directory ("base" or "full"), loaded once per process.
inline std::shared_ptr<const SystemFonts> system_fonts(const std::string& which) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const SystemFonts>> loaded;
  const std::lock_guard lock(mutex);
  // The first request for a name inserts a null pointer here, so null means not loaded yet. The
  // lock is held through the load, which keeps two threads from loading one directory twice.
  auto& slot = loaded[which];
  if (slot == nullptr) slot = SystemFonts::load(std::string(TEST_FONTS_DIR) + "/" + which + ".conf");
  return slot;
}

/// A font and layout context over a test directory with the built-in fonts registered.
struct Engine {
  explicit Engine(const std::string& which = "base") : fonts(system_fonts(which)) {
    fonts.collection().register_font(inter_regular());
    fonts.collection().register_font(dejavu_sans());
    fonts.collection().register_font(liberation_mono_regular());
    fonts.collection().register_font(liberation_mono_bold());
  }

  RangedBuilder builder(std::string_view text, const std::string& family, float size) {
    RangedBuilder b(layout_cx, fonts, text, true);
    b.defaults().stack = parse_font_stack(family);
    b.defaults().size = size;
    return b;
  }

  Layout layout(std::string_view text, const std::string& family, float size, std::optional<float> max_width = {},
                Alignment alignment = Alignment::Start) {
    // Goes through builder(), so a layout made here starts from the same defaults as one a test
    // builds by hand.
    return builder(text, family, size).build(max_width, alignment, max_width);
  }

  FontContext fonts;
  LayoutContext layout_cx;
};

/// Bytes [start, end) of each line.
inline std::vector<std::pair<std::size_t, std::size_t>> line_ranges(const Layout& layout) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const Line& line : layout.lines()) out.emplace_back(line.text_start, line.text_end);
  return out;
}
}  // namespace platform::textlayout::testing
