#pragma once

#include <memory>

#include "workloads.hpp"

namespace platform::vector::bench {
/// Draws workloads with cairo into one ARGB32 surface, the way a cairo program would: paths built
/// and filled or stroked item by item, text through cairo's FreeType fonts, and shadows as a blurred
/// A8 mask of the shape (three box blurs each way).
class CairoCanvas {
 public:
  CairoCanvas(int width, int height, const Workload& workload);
  ~CairoCanvas();
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;
  void draw(const Workload& workload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::vector::bench
