#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/vector/blend.hpp"
#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"

namespace platform::vector::raster {
/// Owns one cairo object through its destroy function.
template <class T, void (*Destroy)(T*)>
class CairoHandle {
 public:
  CairoHandle() = default;
  explicit CairoHandle(T* p) : p_(p) {}
  CairoHandle(CairoHandle&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CairoHandle& operator=(CairoHandle&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  CairoHandle(const CairoHandle&) = delete;
  CairoHandle& operator=(const CairoHandle&) = delete;
  ~CairoHandle() { reset(); }
  void reset() {
    if (p_) Destroy(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using Surface = CairoHandle<cairo_surface_t, cairo_surface_destroy>;
using Context = CairoHandle<cairo_t, cairo_destroy>;
using Pattern = CairoHandle<cairo_pattern_t, cairo_pattern_destroy>;

inline cairo_matrix_t to_cairo(const geom::Affine& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

/// Sets the matrix when it is finite and invertible; false (and nothing set) otherwise, so the context
/// never enters its permanent error state.
bool set_matrix(cairo_t* cr, const geom::Affine& m);

/// Replaces the current path by the encoded one; false when a coordinate is not finite.
bool build_path(cairo_t* cr, std::span<const std::uint8_t> tags, std::span<const std::uint32_t> data);

cairo_extend_t to_cairo(Extend e);

/// The cairo operator for a blend it can do natively.
std::optional<cairo_operator_t> native_operator(BlendMode blend);
}  // namespace platform::vector::raster
