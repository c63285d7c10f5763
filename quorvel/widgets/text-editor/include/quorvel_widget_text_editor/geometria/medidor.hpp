#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel_widget_text_editor::geometria {
/// Measures the text of one row in pixels.
class MedidorTexto {
 public:
  virtual ~MedidorTexto() = default;
  /// Pixel width of the whole text.
  virtual float ancho(std::string_view text) const = 0;
  /// Pixel x at which a char column starts.
  virtual float x_de_columna(std::string_view text, std::size_t column) const = 0;
  /// The char column boundary nearest to a pixel x.
  virtual std::size_t columna_en_x(std::string_view text, float x) const = 0;
};

/// Every char `ancho_columna` pixels wide; columns are not limited to the text's length.
class Monoespaciada final : public MedidorTexto {
 public:
  explicit Monoespaciada(float ancho_columna) : ancho_columna_(ancho_columna) {}

  float ancho(std::string_view text) const override;
  float x_de_columna(std::string_view text, std::size_t column) const override;
  std::size_t columna_en_x(std::string_view text, float x) const override;

 private:
  float ancho_columna_;
};
}  // namespace quorvel_widget_text_editor::geometria
