#pragma once

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <string>
#include <vector>

#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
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
};
}  // namespace platform::textlayout
