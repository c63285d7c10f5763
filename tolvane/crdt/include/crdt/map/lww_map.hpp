#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <ranges>
#include <utility>
#include <vector>

#include "crdt/codec.hpp"
#include "crdt/map/slot.hpp"
#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace crdt::map {
namespace detail {
/// The last revision number given to any map of this process.
inline std::atomic<std::uint64_t> ultima_revision{0};
}  // namespace detail

/// An ordered map whose entries carry the (timestamp, actor) of their last write; replicas that
/// have seen the same writes, in any order and any number of times, hold equal maps.
///
/// Entries live in blocks of kBloque cells kept in key order: a block holds a sorted run at its
/// start, and the runs in block order hold the keys in ascending order. Blocks are shared between
/// copies and copied only when one of the maps sharing one writes to it, so a copy costs one
/// reference per block, and values are shared immutably between every copy of a slot. A map built
/// in one pass (a merge, a change selection, a decoding) is a run of full blocks, so merges,
/// selections and encodings are linear walks that copy references, never elements. A lookup is a
/// binary search over the blocks and then within one; a write under a new key moves only the
/// entries after it in its block, and a full block splits in two.
///
/// Each map also numbers its slots in its own order of arrival: every slot a write or a merge puts
/// in gets the next number, so what reached this map after some moment can be picked out whatever
/// the timestamps it carries. A copy keeps the numbers; a decoded map numbers its slots in the
/// order they were read.
///
/// Its revision names what it holds within this process: every change gives it a number never
/// given before, and only its copies share it. The live entries are counted as they change.
template <class K, class V>
class LwwMap {
 public:
  using Entrada = std::pair<K, Slot<V>>;

  /// Cells per block.
  static constexpr std::size_t kBloque = 256;

 private:
  /// A block's entries, with room for kBloque of them.
  using Celdas = std::vector<Entrada>;
  /// One block in key order: its entries, shared with the copies that have not written to them, and
  /// how many there are (never 0).
  struct Bloque {
    std::shared_ptr<Celdas> celdas;
    std::uint32_t llenas = 0;
  };

 public:
  /// Every entry, deletion markers included, in ascending key order: a forward range with its size,
  /// valid until the map changes.
  class Entradas : public std::ranges::view_interface<Entradas> {
   public:
    class iterator {
     public:
      using value_type = Entrada;
      using difference_type = std::ptrdiff_t;
      using reference = const Entrada&;
      using pointer = const Entrada*;
      using iterator_category = std::forward_iterator_tag;

      iterator() = default;
      const Entrada& operator*() const { return *p_; }
      const Entrada* operator->() const { return p_; }
      iterator& operator++() {
        if (++p_ == fin_bloque_) {
          ++bloque_;
          cargar();
        }
        return *this;
      }
      iterator operator++(int) {
        iterator antes = *this;
        ++*this;
        return antes;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.p_ == b.p_; }

     private:
      friend class Entradas;
      iterator(const Bloque* bloque, const Bloque* fin) : bloque_(bloque), fin_(fin) {
        cargar();
      }
      // No block is empty, so a block's first entry is always there to point at.
      void cargar() {
        if (bloque_ == fin_) {
          p_ = nullptr;
          return;
        }
        p_ = bloque_->celdas->data();
        fin_bloque_ = p_ + bloque_->llenas;
      }
      const Bloque* bloque_ = nullptr;      // the block holding p_
      const Bloque* fin_ = nullptr;         // past the last block
      const Entrada* p_ = nullptr;          // null at the end
      const Entrada* fin_bloque_ = nullptr;  // past the block's last entry
    };

    Entradas() = default;
    iterator begin() const {
      if (mapa_ == nullptr) return {};
      return iterator(mapa_->bloques_.data(), mapa_->bloques_.data() + mapa_->bloques_.size());
    }
    iterator end() const { return {}; }
    std::size_t size() const { return mapa_ ? mapa_->total_ : 0; }

   private:
    friend class LwwMap;
    explicit Entradas(const LwwMap& mapa) : mapa_(&mapa) {}
    const LwwMap* mapa_ = nullptr;
  };

  LwwMap() = default;
  /// A copy shares the original's blocks until one of the two writes to one of them.
  LwwMap(const LwwMap&) = default;
  LwwMap& operator=(const LwwMap&) = default;
  LwwMap(LwwMap&&) noexcept = default;
  LwwMap& operator=(LwwMap&&) noexcept = default;
  ~LwwMap() = default;

  /// Writes `valor` under `key` when the write wins over the present slot.
  void set(const K& key, V valor, std::uint64_t ts, std::uint64_t actor) {
    escribir(key, Slot<V>{.valor = std::move(valor), .ts = ts, .actor = actor});
  }

  /// Writes a deletion marker under `key` by the same rule, also when the key is absent.
  void remove(const K& key, std::uint64_t ts, std::uint64_t actor) {
    escribir(key, Slot<V>{.valor = std::nullopt, .ts = ts, .actor = actor});
  }

  /// The live value under `key`; null when the key is absent or deleted.
  const V* get(const K& key) const {
    const auto* s = slot(key);
    return s != nullptr && s->valor ? &*s->valor : nullptr;
  }

  /// The slot under `key`, deletion markers included; null when the key was never written.
  const Slot<V>* slot(const K& key) const {
    const Lugar l = ubicar(key);
    if (l.bloque == bloques_.size()) return nullptr;
    const Entrada& e = celda(l);
    return e.first == key ? &e.second : nullptr;
  }

  /// Number of live entries.
  std::size_t len() const { return vivas_; }

  /// The number that names the entries and arrival numbers this map holds: equal in two maps of
  /// this process only when one is a copy of the other since its last change; 0 for a map that was
  /// never written.
  std::uint64_t revision() const { return revision_; }

  /// The live entries as (key, value) pairs of references, in ascending key order.
  auto iter() const {
    return slots() | std::views::filter([](const Entrada& e) { return e.second.valor.has_value(); }) |
           std::views::transform(
               [](const Entrada& e) { return std::pair<const K&, const V&>(e.first, *e.second.valor); });
  }

  /// Every entry, deletion markers included, in ascending key order.
  Entradas slots() const { return Entradas(*this); }

  /// The greatest timestamp of all entries, deletion markers included; 0 when empty.
  std::uint64_t max_timestamp() const {
    std::uint64_t max = 0;
    for (const auto& [key, slot] : slots()) max = std::max(max, slot.ts);
    return max;
  }

  /// Copies of the entries whose timestamp is strictly greater than `t`, deletion markers included.
  LwwMap desde_timestamp(std::uint64_t t) const {
    return donde([t](const Entrada& e) { return e.second.ts > t; });
  }

  /// The number of the last slot that reached this map; 0 when none has.
  std::uint64_t llegada() const { return llegada_; }

  /// Copies of the entries whose slot reached this map after its arrival number `n`, deletion
  /// markers included.
  LwwMap desde_llegada(std::uint64_t n) const {
    return donde([n](const Entrada& e) { return e.second.llegada > n; });
  }

  /// Copies of the entries `toma` takes, in key order, their arrival numbers kept.
  template <class Pred>
  LwwMap donde(Pred toma) const {
    LwwMap out;
    out.llegada_ = llegada_;
    Constructor c(out, 0);
    for (const auto& e : slots()) {
      if (toma(e)) c.agregar(e);
    }
    c.terminar();
    return out;
  }

  /// Walks, in key order, the entries where this map may differ from `antes`, calling
  /// `f(const Entrada* de_antes, const Entrada* de_este)` with the entries under one key, either null
  /// where that map lacks the key. Keys under which both hold the same timestamp, actor and very
  /// value (arrival numbers aside) are passed over; the blocks a copy still shares with its
  /// original are passed over whole, so walking a copy that took a few writes reads about the
  /// blocks they wrote. Stops when `f` gives false; gives whether the walk reached the end.
  template <class F>
  bool cambios_desde(const LwwMap& antes, F&& f) const {
    const std::vector<Bloque>& a = antes.bloques_;
    const std::vector<Bloque>& b = bloques_;
    std::size_t ba = 0, pa = 0, bb = 0, pb = 0;  // block and position in each
    const auto avanzar = [](const std::vector<Bloque>& bloques, std::size_t& bloque, std::size_t& pos) {
      if (++pos == bloques[bloque].llenas) {
        ++bloque;
        pos = 0;
      }
    };
    while (ba < a.size() && bb < b.size()) {
      if (pa == 0 && pb == 0 && a[ba].celdas == b[bb].celdas && a[ba].llenas == b[bb].llenas) {
        ++ba;
        ++bb;
        continue;
      }
      const Entrada& x = (*a[ba].celdas)[pa];
      const Entrada& y = (*b[bb].celdas)[pb];
      if (x.first < y.first) {
        if (!f(&x, static_cast<const Entrada*>(nullptr))) return false;
        avanzar(a, ba, pa);
      } else if (y.first < x.first) {
        if (!f(static_cast<const Entrada*>(nullptr), &y)) return false;
        avanzar(b, bb, pb);
      } else {
        const bool mismo =
            x.second.ts == y.second.ts && x.second.actor == y.second.actor && x.second.valor.mismo(y.second.valor);
        if (!mismo && !f(&x, &y)) return false;
        avanzar(a, ba, pa);
        avanzar(b, bb, pb);
      }
    }
    for (; ba < a.size(); avanzar(a, ba, pa)) {
      if (!f(&(*a[ba].celdas)[pa], static_cast<const Entrada*>(nullptr))) return false;
    }
    for (; bb < b.size(); avanzar(b, bb, pb)) {
      if (!f(static_cast<const Entrada*>(nullptr), &(*b[bb].celdas)[pb])) return false;
    }
    return true;
  }

  /// Numbers every slot anew, in key order, as having arrived after number `n`.
  void llegar_despues_de(std::uint64_t n) {
    revision_ = nueva_revision();
    llegada_ = n;
    for (std::size_t b = 0; b < bloques_.size(); ++b) {
      for (Entrada& e : propias(b)) e.second.llegada = ++llegada_;
    }
  }

  /// This map merged with `other`, key by key, by the winning rule; the slots taken from `other`
  /// arrive after every slot of this map, in key order.
  LwwMap join(const LwwMap& other) const {
    LwwMap out;
    (void)unir(other, out);
    return out;
  }

  /// Merges `other` into this map; the result equals `join(other)`. Gives how many slots of `other`
  /// were taken: 0 when this map already held everything it carries. A small map (one peer's latest
  /// changes) is written entry by entry, each a logarithmic lookup and a move within one block.
  std::size_t join_in_place(const LwwMap& other) {
    // Against a map of comparable size one linear merge beats a lookup per entry.
    if (other.total_ * 16 >= total_) {
      LwwMap out;
      const std::size_t tomados = unir(other, out);
      // Nothing taken leaves the map as it was, arrival numbers included.
      if (tomados > 0) *this = std::move(out);
      return tomados;
    }
    std::size_t tomados = 0;
    for (const auto& [key, slot] : other.slots()) tomados += escribir(key, slot) ? 1U : 0U;
    return tomados;
  }

  /// Appends the encoded map: the entry count, then each key and slot in ascending key order.
  void encode(platform::compact::Writer& w) const requires Codificable<K> && Codificable<V> {
    w.length(total_);
    for (const auto& [key, slot] : slots()) {
      Codec<K>::write(w, key);
      if (slot.valor) {
        w.u8(1);
        Codec<V>::write(w, *slot.valor);
      } else {
        w.u8(0);
      }
      w.u64(slot.ts);
      w.u64(slot.actor);
    }
  }

  /// Reads a map from the front of `r`; a key seen again replaces the earlier slot outright. Any
  /// malformed entry fails the whole map.
  [[nodiscard]] static std::expected<LwwMap, platform::compact::DecodeError> decode(
      platform::compact::Reader& r) requires Codificable<K> && Codificable<V> {
    // An entry takes at least its key, the option tag and two one-byte varints.
    const auto n = r.length(Codec<K>::min_size + 3);
    if (!n) return std::unexpected(n.error());
    LwwMap out;
    Constructor c(out, *n);
    bool ordenadas = true;
    for (std::size_t i = 0; i < *n; ++i) {
      auto key = Codec<K>::read(r);
      if (!key) return std::unexpected(key.error());
      auto valor = r.option([](platform::compact::Reader& in) { return Codec<V>::read(in); });
      if (!valor) return std::unexpected(valor.error());
      const auto ts = r.u64();
      if (!ts) return std::unexpected(ts.error());
      const auto actor = r.u64();
      if (!actor) return std::unexpected(actor.error());
      ordenadas = ordenadas && (i == 0 || c.ultima().first < *key);
      c.agregar(Entrada(std::move(*key),
                        Slot<V>{.valor = std::move(*valor), .ts = *ts, .actor = *actor, .llegada = i + 1}));
    }
    out.llegada_ = *n;
    c.terminar();
    if (!ordenadas) return ordenado_quedando_la_ultima(std::move(out).entradas());
    return out;
  }

  friend bool operator==(const LwwMap& a, const LwwMap& b) {
    // Equal maps may cut their blocks at different places.
    return a.total_ == b.total_ && std::ranges::equal(a.slots(), b.slots());
  }

 private:
  /// Where a key is or would go: the block (its place in key order) and the position of the first
  /// key not below it there; the block is bloques_.size() when the key is above every key.
  struct Lugar {
    std::size_t bloque = 0;
    std::size_t pos = 0;
  };

  /// Builds a map in one pass from entries in ascending key order, block after block.
  class Constructor {
   public:
    /// `esperadas`: how many entries are coming at most, when known (0 otherwise).
    Constructor(LwwMap& destino, std::size_t esperadas) : destino_(destino) {
      if (esperadas > 0) destino_.bloques_.reserve((esperadas + kBloque - 1) / kBloque);
    }

    template <class E>
    void agregar(E&& e) {
      if (!abierto_) abierto_ = bloque_vacio();
      if (e.second.valor) ++destino_.vivas_;
      abierto_->push_back(std::forward<E>(e));
      ultima_ = &abierto_->back();
      if (++en_bloque_ == kBloque) cerrar();
    }

    /// The entry added last; there must be one.
    const Entrada& ultima() const { return *ultima_; }

    /// Closes the last block.
    void terminar() {
      if (en_bloque_ > 0) cerrar();
      destino_.revision_ = nueva_revision();
    }

   private:
    void cerrar() {
      destino_.bloques_.push_back(Bloque{.celdas = std::move(abierto_), .llenas = en_bloque_});
      destino_.total_ += en_bloque_;
      abierto_ = nullptr;
      en_bloque_ = 0;
    }

    LwwMap& destino_;
    std::shared_ptr<Celdas> abierto_;  // the block being filled, not yet in bloques_
    std::uint32_t en_bloque_ = 0;      // its entries
    const Entrada* ultima_ = nullptr;
  };

  const Entrada& celda(Lugar l) const { return (*bloques_[l.bloque].celdas)[l.pos]; }

  static std::shared_ptr<Celdas> bloque_vacio() {
    auto celdas = std::make_shared<Celdas>();
    celdas->reserve(kBloque);
    return celdas;
  }

  /// The entries of block `b` (its place in key order), made this map's own first when another map
  /// shares them.
  Celdas& propias(std::size_t b) {
    std::shared_ptr<Celdas>& celdas = bloques_[b].celdas;
    if (celdas.use_count() == 1) {
      // The other maps that shared the block are gone: what they did with it happened before.
      std::atomic_thread_fence(std::memory_order_acquire);
    } else {
      auto copia = bloque_vacio();
      copia->assign(celdas->begin(), celdas->end());
      celdas = std::move(copia);
    }
    return *celdas;
  }

  /// Every entry, moved out, in block order.
  std::vector<Entrada> entradas() && {
    std::vector<Entrada> todas;
    todas.reserve(total_);
    for (std::size_t b = 0; b < bloques_.size(); ++b) {
      Celdas& celdas = propias(b);
      std::move(celdas.begin(), celdas.end(), std::back_inserter(todas));
    }
    return todas;
  }

  /// Builds `out` as this map joined with `other`; gives how many slots came from `other`.
  std::size_t unir(const LwwMap& other, LwwMap& out) const {
    out.llegada_ = llegada_;
    std::size_t tomados = 0;
    const auto tomar = [&](Entrada e) {
      e.second.llegada = ++out.llegada_;
      ++tomados;
      return e;
    };
    Constructor c(out, total_ + other.total_);
    const Entradas mias = slots(), suyas = other.slots();
    auto a = mias.begin();
    auto b = suyas.begin();
    while (a != mias.end() && b != suyas.end()) {
      if (a->first < b->first) {
        c.agregar(*a++);
      } else if (b->first < a->first) {
        c.agregar(tomar(*b++));
      } else {
        if (b->second.gana_a(a->second)) {
          c.agregar(tomar(*b));
        } else {
          c.agregar(*a);
        }
        ++a;
        ++b;
      }
    }
    for (; a != mias.end(); ++a) c.agregar(*a);
    for (; b != suyas.end(); ++b) c.agregar(tomar(*b));
    c.terminar();
    return tomados;
  }

  Lugar ubicar(const K& key) const {
    const auto b = std::ranges::partition_point(
        bloques_, [&](const Bloque& bloque) { return (*bloque.celdas)[bloque.llenas - 1].first < key; });
    if (b == bloques_.end()) return {bloques_.size(), 0};
    const Entrada* inicio = b->celdas->data();
    const Entrada* p = std::ranges::lower_bound(inicio, inicio + b->llenas, key, {}, &Entrada::first);
    return {static_cast<std::size_t>(b - bloques_.begin()), static_cast<std::size_t>(p - inicio)};
  }

  /// Writes `slot` when it wins; whether it did.
  bool escribir(const K& key, Slot<V> slot) {
    Lugar l = ubicar(key);
    slot.llegada = llegada_ + 1;
    if (l.bloque < bloques_.size() && celda(l).first == key) {
      const Slot<V>& presente = celda(l).second;
      if (!slot.gana_a(presente)) return false;
      vivas_ = vivas_ - (presente.valor ? 1 : 0) + (slot.valor ? 1 : 0);
      propias(l.bloque)[l.pos].second = std::move(slot);
      ++llegada_;
      revision_ = nueva_revision();
      return true;
    }
    if (bloques_.empty()) {
      bloques_.push_back(Bloque{.celdas = bloque_vacio(), .llenas = 0});
    } else if (l.bloque == bloques_.size()) {
      // Above every key: the end of the last block.
      l = {bloques_.size() - 1, bloques_.back().llenas};
    }
    if (slot.valor) ++vivas_;
    insertar(l, Entrada(key, std::move(slot)));
    ++llegada_;
    revision_ = nueva_revision();
    return true;
  }

  static std::uint64_t nueva_revision() { return detail::ultima_revision.fetch_add(1, std::memory_order_relaxed) + 1; }

  void insertar(Lugar l, Entrada e) {
    if (bloques_[l.bloque].llenas == kBloque) {
      auto nuevo = bloque_vacio();
      if (l.bloque + 1 == bloques_.size() && l.pos == kBloque) {
        // Appending past the greatest key starts a block and leaves the full one full.
        bloques_.push_back(Bloque{.celdas = std::move(nuevo), .llenas = 0});
        l = {l.bloque + 1, 0};
      } else {
        constexpr std::size_t kMitad = kBloque / 2;
        Celdas& lleno = propias(l.bloque);
        std::move(lleno.begin() + kMitad, lleno.end(), std::back_inserter(*nuevo));
        lleno.erase(lleno.begin() + kMitad, lleno.end());
        bloques_[l.bloque].llenas = kMitad;
        bloques_.insert(bloques_.begin() + static_cast<std::ptrdiff_t>(l.bloque) + 1,
                        Bloque{.celdas = std::move(nuevo), .llenas = kBloque - kMitad});
        if (l.pos > kMitad) l = {l.bloque + 1, l.pos - kMitad};
      }
    }
    Celdas& celdas = propias(l.bloque);
    celdas.insert(celdas.begin() + static_cast<std::ptrdiff_t>(l.pos), std::move(e));
    ++bloques_[l.bloque].llenas;
    ++total_;
  }

  /// The map of entries read in any order; of entries with equal keys, the one read last stays.
  static LwwMap ordenado_quedando_la_ultima(std::vector<Entrada> todas) {
    std::ranges::stable_sort(todas, {}, &Entrada::first);
    LwwMap out;
    out.llegada_ = todas.size();
    Constructor c(out, todas.size());
    for (std::size_t i = 0; i < todas.size(); ++i) {
      if (i + 1 < todas.size() && todas[i + 1].first == todas[i].first) continue;
      c.agregar(std::move(todas[i]));
    }
    c.terminar();
    return out;
  }

  std::vector<Bloque> bloques_;   ///< in key order; keys strictly ascending within and across blocks
  std::size_t total_ = 0;         ///< entries in all blocks
  std::uint64_t llegada_ = 0;     ///< the greatest arrival number of any slot
  std::size_t vivas_ = 0;         ///< entries that hold a value
  std::uint64_t revision_ = 0;    ///< see revision()
};
}  // namespace crdt::map
