#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/textlayout/system_fonts.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_compositor::testing {
/// The application message of these tests.
struct Msg {
  Msg(int id_ = 0, std::string text_ = {}) : id(id_), text(std::move(text_)) {}
  int id;
  std::string text;
  friend bool operator==(const Msg&, const Msg&) = default;
};
using V = View<Msg>;

inline constexpr Color kBlack{0, 0, 0, 1};

/// One typesetter over the base test fonts for the whole test program.
inline quorvel_text::Typesetter& typesetter() {
  static auto made = std::make_unique<quorvel_text::Typesetter>(
      platform::textlayout::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/base.conf"));
  return *made;
}

/// Counts the allocations of the calling code while an `AllocationCount` lives.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  std::size_t count() const;
};
}  // namespace quorvel_compositor::testing
