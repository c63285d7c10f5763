/*
 * Translates the scene's matrices, packed paths, extends and blend modes into cairo's terms. The
 * matrix and path helpers check their input before they touch the context, since bad values could
 * put it in an error state it never leaves; on false the caller skips the drawing. A path's points
 * go through the matrix current when they are added, so set_matrix comes before build_path.
 */
#include "cairo_util.hpp"

#include <bit>
#include <cmath>

#include "platform/vector/encoding.hpp"

namespace platform::vector::raster {
// The inversion is tried on a copy because cairo_matrix_invert works in place, and setting a
// matrix cairo cannot invert would fail the context for good.
bool set_matrix(cairo_t* cr, const geom::Affine& m) {
  if (!m.is_invertible()) return false;
  const cairo_matrix_t cm = to_cairo(m);
  cairo_matrix_t probe = cm;
  if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_matrix(cr, &cm);
  return true;
}

// Tags say how many words to take from data: two for a move or line, four for a quad, six for a
// cubic. The caller must supply that many. On false the context's old path is still there.
bool build_path(cairo_t* cr, std::span<const std::uint8_t> tags, std::span<const std::uint32_t> data) {
  for (const std::uint32_t w : data) {
    if (!std::isfinite(std::bit_cast<float>(w))) return false;
  }
  cairo_new_path(cr);
  std::size_t i = 0;
  auto x = [&](std::size_t k) { return static_cast<double>(std::bit_cast<float>(data[i + k])); };
  double cx = 0;
  double cy = 0;
  bool has_point = false;
  for (const std::uint8_t t : tags) {
    switch (t) {
      case path_tag::kMove:
        cairo_move_to(cr, x(0), x(1));
        cx = x(0), cy = x(1), has_point = true;
        i += 2;
        break;
      case path_tag::kLine:
        // A path that opens without a move starts at the origin.
        if (!has_point) cairo_move_to(cr, cx, cy), has_point = true;
        cairo_line_to(cr, x(0), x(1));
        cx = x(0), cy = x(1);
        i += 2;
        break;
      case path_tag::kQuad: {
        if (!has_point) cairo_move_to(cr, cx, cy), has_point = true;
        const double qx = x(0), qy = x(1), ex = x(2), ey = x(3);
        // cairo has only cubics, so each control point lies two thirds of the way from an end to
        // the quad's control. From (0, 0) by (3, 3) to (6, 0) they are (2, 2) and (4, 2).
        cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), ex + 2.0 / 3.0 * (qx - ex),
                       ey + 2.0 / 3.0 * (qy - ey), ex, ey);
        cx = ex, cy = ey;
        i += 4;
        break;
      }
      case path_tag::kCubic:
        if (!has_point) cairo_move_to(cr, cx, cy), has_point = true;
        cairo_curve_to(cr, x(0), x(1), x(2), x(3), x(4), x(5));
        cx = x(4), cy = x(5);
        i += 6;
        break;
      case path_tag::kClose: {
        cairo_close_path(cr);
        // Closing moves cairo's point back to the subpath's start; a quad that follows needs it in
        // cx and cy.
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &cx, &cy);
        break;
      }
      default: break;
    }
  }
  return true;
}

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  // Reached just for a value outside the enum.
  return CAIRO_EXTEND_PAD;
}

// An empty result sends pop() to its per-pixel formulas.
std::optional<cairo_operator_t> native_operator(BlendMode blend) {
  if (blend.mix == Mix::Normal) {
    switch (blend.compose) {
      case Compose::Clear: return CAIRO_OPERATOR_CLEAR;
      case Compose::Copy: return CAIRO_OPERATOR_SOURCE;
      case Compose::Dest: return CAIRO_OPERATOR_DEST;
      case Compose::SrcOver: return CAIRO_OPERATOR_OVER;
      case Compose::DestOver: return CAIRO_OPERATOR_DEST_OVER;
      case Compose::SrcIn: return CAIRO_OPERATOR_IN;
      case Compose::DestIn: return CAIRO_OPERATOR_DEST_IN;
      case Compose::SrcOut: return CAIRO_OPERATOR_OUT;
      case Compose::DestOut: return CAIRO_OPERATOR_DEST_OUT;
      case Compose::SrcAtop: return CAIRO_OPERATOR_ATOP;
      case Compose::DestAtop: return CAIRO_OPERATOR_DEST_ATOP;
      case Compose::Xor: return CAIRO_OPERATOR_XOR;
      case Compose::Plus:
      case Compose::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
  }
  // cairo's blend operators have source-over built in, so a mix with another compose mode has no
  // single operator.
  if (blend.compose != Compose::SrcOver) return std::nullopt;
  switch (blend.mix) {
    case Mix::Normal: return CAIRO_OPERATOR_OVER;
    case Mix::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen: return CAIRO_OPERATOR_SCREEN;
    case Mix::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case Mix::Darken: return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case Mix::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case Mix::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case Mix::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case Mix::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case Mix::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case Mix::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case Mix::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case Mix::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case Mix::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case Mix::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return std::nullopt;
}
}  // namespace platform::vector::raster
