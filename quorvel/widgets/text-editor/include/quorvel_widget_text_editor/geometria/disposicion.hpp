#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel_widget_text_editor/geometria/fila.hpp"
#include "quorvel_widget_text_editor/geometria/mapa_ajuste.hpp"

namespace quorvel_widget_text_editor::geometria {
/// Lines [desde, hasta] hidden by a fold; `desde` ≥ 1, its header line above stays visible.
struct TramoPlegado {
  std::size_t desde = 0;
  std::size_t hasta = 0;
  friend bool operator==(const TramoPlegado&, const TramoPlegado&) = default;
};

/// The rows of a text: raw rows after soft wrap, visible rows after the folds. Built for each use.
struct Disposicion {
  /// Sorted by `desde`, merged: no two overlap or touch.
  std::vector<TramoPlegado> tramos{};
  /// Per range: hidden rows before it, its first raw row, its hidden rows, its first visible row.
  std::vector<std::size_t> previas{};
  std::vector<std::size_t> fila_inicio{};
  std::vector<std::size_t> ocultas{};
  std::vector<std::size_t> fila_visible{};
  std::size_t lineas = 0;
  std::shared_ptr<const MapaAjuste> ajuste{};
  /// At least 0.1.
  float alto_fila = 0.1f;

  /// Uses the map when it was built for this many lines, and none otherwise.
  Disposicion con_ajuste(std::shared_ptr<const MapaAjuste> mapa) &&;
  /// Hides the ranges: those that start on line 0, past the last line or reversed are dropped, the rest
  /// cut at the last line and merged.
  Disposicion con_pliegues(std::vector<TramoPlegado> rangos) &&;

  /// Raw rows.
  std::size_t filas_crudas() const;
  /// Visible rows, at least 1.
  std::size_t filas() const;
  /// The last visible row.
  std::size_t ultima_fila() const { return filas() - 1; }
  float alto_total() const;
  float y_de(std::size_t fila) const;
  /// The visible row at document y.
  std::size_t fila_en_y(float y) const;
  /// The visible row showing a text position; a hidden line shows as its fold's header.
  std::size_t fila_de_pos(std::size_t linea, std::size_t columna) const;
  std::size_t fila_de_linea(std::size_t linea) const { return fila_de_pos(linea, 0); }
  /// The row-span of a visible row, capped at the last one.
  RowSpan linea_de_fila(std::size_t fila) const;
  bool esta_oculta(std::size_t linea) const;
  std::optional<TramoPlegado> pliegue_que_oculta(std::size_t linea) const;

 private:
  void reindexar();
  std::size_t primera_fila_cruda(std::size_t linea) const;
};
}  // namespace quorvel_widget_text_editor::geometria
