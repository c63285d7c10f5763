/*
 * Builds a scene from fuzzer bytes and renders it at 32 by 32 pixels. The entry point reads one
 * byte to choose each operation, then has Input decode that operation's arguments from the same
 * cursor, so every read shifts the meaning of what follows. The scene is new for each call, while
 * one rasteriser serves them all.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/vector/rasteriser.hpp"

// Reads the input as a list of scene operations with raw float arguments (NaN, infinities and huge
// values included), then renders the scene and an appended copy of it.
namespace {
namespace pv = platform::vector;

// Caps on growth by copying only: half of each is the largest scene that may still be doubled, and
// other operations can add past them.
constexpr std::size_t kMaxDraws = 4096;
constexpr std::size_t kMaxPathWords = std::size_t{1} << 20;

// A cursor over the remaining bytes. Reads past the end give zero, so an operation cut short still
// completes with defined arguments.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Copies bytes because the cursor may be unaligned. With one to three bytes left it returns 0
  // and leaves them for byte().
  float f32() {
    float v = 0;
    if (n >= 4) {
      std::memcpy(&v, p, 4);
      p += 4;
      n -= 4;
    }
    return v;
  }
  pv::geom::Affine affine() {
    if (byte() % 2 == 0) return pv::geom::Affine::translate({f32(), f32()});
    return {f32(), f32(), f32(), f32(), f32(), f32()};
  }
  pv::geom::Rect rect() { return {f32(), f32(), f32(), f32()}; }
  pv::Color color() { return {f32(), f32(), f32(), f32()}; }
  pv::Brush brush() {
    switch (byte() % 3) {
      case 0: return color();
      case 1: {
        pv::Gradient g;
        const std::uint8_t kind = byte() % 3;
        if (kind == 0) g.kind = pv::LinearGradient{{f32(), f32()}, {f32(), f32()}};
        else if (kind == 1) g.kind = pv::RadialGradient{{f32(), f32()}, f32(), {f32(), f32()}, f32()};
        else g.kind = pv::SweepGradient{{f32(), f32()}, f32(), f32()};
        g.extend = static_cast<pv::Extend>(byte() % 3);
        for (int i = byte() % 4; i > 0; --i) g.stops.push_back({f32(), color()});
        return g;
      }
      default: {
        const std::uint32_t w = byte() % 4 + 1;
        const std::uint32_t h = byte() % 4 + 1;
        // Sized to match the dimensions exactly, from 4 bytes for 1 by 1 to 64 for 4 by 4.
        std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
        for (auto& b : px) b = byte();
        return pv::ImageBrush{pv::ImageData::make(std::move(px), w, h), static_cast<pv::Extend>(byte() % 3),
                              static_cast<pv::Extend>(byte() % 3), static_cast<pv::ImageQuality>(byte() % 3), f32()};
      }
    }
  }
  pv::Shape shape() {
    switch (byte() % 4) {
      case 0: return rect();
      case 1: return pv::geom::RoundedRect::make(rect(), f32());
      case 2: return pv::geom::Ellipse{{f32(), f32()}, f32(), f32()};
      default: {
        pv::geom::BezPath path;
        // Up to seven elements; the path may be empty or begin without a move, which BezPath
        // accepts.
        for (int i = byte() % 8; i > 0; --i) {
          switch (byte() % 5) {
            case 0: path.move_to({f32(), f32()}); break;
            case 1: path.line_to({f32(), f32()}); break;
            case 2: path.quad_to({f32(), f32()}, {f32(), f32()}); break;
            case 3: path.curve_to({f32(), f32()}, {f32(), f32()}, {f32(), f32()}); break;
            default: path.close_path(); break;
          }
        }
        return path;
      }
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  pv::Scene scene;
  const pv::FontBlob font = pv::FontBlob::make({0, 1, 0, 0});
  for (int op = 0; op < 64 && in.n > 0; ++op) {
    switch (in.byte() % 8) {
      case 0: scene.fill(in.byte() % 2 ? pv::Fill::EvenOdd : pv::Fill::NonZero, in.affine(), in.brush(), std::nullopt, in.shape()); break;
      case 1: {
        pv::geom::StrokeStyle st;
        st.width = in.f32();
        st.join = static_cast<pv::geom::Join>(in.byte() % 3);
        st.cap = static_cast<pv::geom::Cap>(in.byte() % 3);
        st.miter_limit = in.f32();
        if (in.byte() % 2) st.dash = {{in.f32(), in.f32()}, in.f32()};
        scene.stroke(st, in.affine(), in.brush(), std::nullopt, in.shape());
        break;
      }
      // The moduli equal kMixCount and kComposeCount, so both casts give a named enumerator.
      case 2: scene.push_layer({static_cast<pv::Mix>(in.byte() % 16), static_cast<pv::Compose>(in.byte() % 14)}, in.f32(), in.affine(), in.shape()); break;
      case 3: scene.push_luminance_mask_layer(in.f32(), in.affine(), in.shape()); break;
      // Nothing pairs pops with pushes: a pop may find no open layer, and layers may still be open
      // at render.
      case 4: scene.pop_layer(); break;
      case 5: scene.draw_blurred_rounded_rect(in.affine(), in.rect(), in.color(), in.f32(), in.byte() % 8); break;
      case 6: {
        const pv::Glyph g[] = {{in.byte(), in.f32(), in.f32()}};
        scene.draw_glyphs(font).font_size(in.f32()).transform(in.affine()).fill(g);
        break;
      }
      default: {
        // Each copy doubles the scene; past a few thousand draws, or a million path words (a draw
        // can hold a hundred thousand dashes), they would time only its size.
        const pv::Encoding& enc = scene.encoding();
        // At 2048 draws the copy is allowed and gives 4096; at 2049 it is skipped. A skipped copy
        // leaves its matrix bytes unread, so they are decoded as the next operations.
        if (enc.draw_tags.size() > kMaxDraws / 2 || enc.path_data.size() > kMaxPathWords / 2) break;
        const pv::Scene copy = scene;
        scene.append(copy, in.affine());
        break;
      }
    }
  }
  // Two threads, so the frame is cut into bands; kept between inputs like a program's would be.
  static auto rasteriser = pv::make_rasteriser({2});
  // The result is discarded, so a failed render counts as a normal outcome.
  if (rasteriser) (void)(*rasteriser)->render(scene, 32, 32, {0, 0, 0, 1});
  return 0;
}
