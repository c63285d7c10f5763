#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tolvane_core/cambio.hpp"
#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"

namespace tolvane_core {
/// Most undo records a replica keeps.
inline constexpr std::size_t kMaxDeshacer = 256;

/// The greatest timestamp or sequence a replica takes from outside or reaches itself, and the
/// greatest a board file holds. Anything above would leave the clock or the sequence too little room
/// to keep counting, so entries carrying it are refused instead of letting a counter wrap.
inline constexpr std::uint64_t kTope = (std::uint64_t{1} << 63) - 1;

/// How far above this replica's clock a merged timestamp may climb past the previous one taken:
/// an entry stamped far ahead would leave peers whose clocks are behind no room to accept what this
/// replica writes next.
inline constexpr std::uint64_t kHolgura = std::uint64_t{1} << 32;

/// Whether no timestamp and no key sequence of `doc` is above kTope.
bool admisible(const Documento& doc);

/// One user's replica of a board: the document plus what local writes need (author, own sequence,
/// Lamport clock) and bounded undo and redo histories. Every local edit, undo and redo is a new
/// timestamped write, so peers merge them all by the last-writer-wins rule.
struct Tolvane {
  std::deque<Cambio> pila_deshacer{};  ///< oldest first; at most kMaxDeshacer records
  std::deque<Cambio> pila_rehacer{};   ///< most recently undone last; emptied by every new change
  std::uint64_t autor = 0;             ///< author of new elements and actor of every local write
  std::uint64_t seq = 0;               ///< sequence of the last element this replica created
  std::uint64_t reloj = 0;             ///< never below the document's greatest timestamp
  Documento doc{};

  /// An empty board for `autor`.
  static Tolvane nueva(std::uint64_t autor);

  /// A replica continuing `doc`: the sequence after every sequence of `autor` in it (deleted ones
  /// included, so no identifier is reused), the clock at its greatest timestamp, no history.
  static Tolvane desde_doc(std::uint64_t autor, Documento doc);

  /// Writes `e` under a fresh identifier (autor, seq + 1) and returns that identifier. Here and in
  /// `editar`, ill-formed UTF-8 in the element's texts becomes U+FFFD, so every text of the document
  /// can be saved and sent, and widths and text sizes are brought within range.
  ///
  /// Every local write ticks the clock, which stops at kTope: with the clock there, no local change
  /// (`agregar`, `editar`, `mover`, `borrar`, `deshacer`, `rehacer`) writes anything, and `agregar`
  /// gives the identifier the next element would take.
  ElementoId agregar(Elemento e);
  /// Adds the elements of a board script, each as its own undoable insertion; returns how many.
  std::size_t agregar_guion(std::string_view guion);
  /// Writes `e` under `id`, creating the element when it is absent or deleted.
  void editar(ElementoId id, Elemento e);
  /// Moves the live element under `id`; does nothing at all when there is none.
  void mover(ElementoId id, float dx, float dy);
  /// Writes a deletion marker under `id`, also when nothing lives there.
  void borrar(ElementoId id);
  /// Re-writes the top undo record's before value; nothing when the history is empty.
  std::optional<ElementoId> deshacer();
  /// Re-writes the top redo record's after value; nothing when the history is empty.
  std::optional<ElementoId> rehacer();
  /// Joins the remote map's admitted entries into the document, raising the clock to their greatest
  /// timestamp and the sequence to their greatest one of `autor`. Taken in timestamp order, an entry
  /// is admitted when its timestamp is at most kHolgura above the clock or the greatest admitted so
  /// far, and neither it nor its key's sequence is above kTope; the others are left out. Gives how
  /// many entries changed the document.
  std::size_t fusionar(const Documento& remoto);
  /// Continues `anterior` on a board that replaces it: the sequence and the clock never below its
  /// own, and every entry arriving after all of its, so that peers served from it get them as changes.
  void continuar(const Tolvane& anterior);

  /// The topmost (last in key order) live element hit at (x, y).
  std::optional<ElementoId> elemento_en(float x, float y, float tolerancia) const;
  /// Copies of the entries written after timestamp `t`, deletion markers included.
  Documento delta_desde(std::uint64_t t) const;
  /// Copies of the entries that reached the document (written here or merged) after its arrival
  /// number `n` (`Documento::llegada`), deletion markers included.
  Documento desde_llegada(std::uint64_t n) const;
  /// Copies of the live elements in key order, the order they are painted in.
  std::vector<Elemento> elementos() const;

  /// The document in its encoded form.
  std::vector<std::uint8_t> doc_a_bytes() const;
  /// A document decoded from the front of `bytes`; nothing when they do not decode.
  static std::optional<Documento> doc_desde_bytes(std::span<const std::uint8_t> bytes);

  /// Records a local change: empties the redo history and pushes onto the bounded undo history.
  void anotar(ElementoId id, std::optional<Elemento> antes, std::optional<Elemento> despues);

  friend bool operator==(const Tolvane&, const Tolvane&) = default;

 private:
  std::optional<Elemento> vivo(ElementoId id) const;
  bool agotado() const { return reloj >= kTope; }
  std::uint64_t tic();
  std::size_t fusionar_admitido(const Documento& remoto);
};
}  // namespace tolvane_core
