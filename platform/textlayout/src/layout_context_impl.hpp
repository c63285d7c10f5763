#pragma once

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
namespace engine {
struct Scratch;
}

/// ICU iterators, the bidi object and the shaping buffer, reused across layouts.
struct LayoutContext::Impl {
  Impl();
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  UBiDi* bidi = nullptr;
  UBreakIterator* line_breaks = nullptr;
  UBreakIterator* graphemes = nullptr;
  hb_buffer_t* buffer = nullptr;
  std::vector<hb_feature_t> features;
  std::u16string utf16;
  UText* utf8 = nullptr;  // the text being laid out, for the break iterators
  std::unique_ptr<engine::Scratch> scratch;
};
}  // namespace platform::textlayout
