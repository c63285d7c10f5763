#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/p2p/peer_id.hpp"
#include "tolvane_net/plazo_marco.hpp"

namespace tolvane_net {
/// Bounds on what incoming session streams may hold at once, so that one peer cannot exhaust
/// the node's memory or starve the others.
struct LimitesRecepcion {
  std::chrono::milliseconds sin_progreso = kSinProgreso;  ///< a stream without a byte for this long is reset
  PlazoMarco plazo{};                              ///< a frame not read whole in its time is reset
  std::size_t streams_por_peer = 32;               ///< frames of one peer being read at once
  std::size_t bytes_por_peer = 2 * std::size_t{kMaxMarco};  ///< buffer bytes one peer's frames hold
  std::size_t bytes_total = 6 * std::size_t{kMaxMarco};     ///< buffer bytes all frames hold
};

/// The shared account of the frames being read; safe to use from several threads. The total is
/// shared fairly: when it is spent, a peer still under its share (the total over the peers being
/// read from) gets room by cutting the largest frames of the peers above theirs.
class Cupo {
 public:
  explicit Cupo(LimitesRecepcion limites) : limites_(limites) {}

  /// One admitted stream: holds its peer's stream slot and the buffer bytes it reserved.
  class Entrada {
   public:
    Entrada(Entrada&& otra) noexcept
        : cupo_(std::move(otra.cupo_)), peer_(std::move(otra.peer_)), id_(otra.id_) {}
    Entrada& operator=(Entrada&&) = delete;
    ~Entrada();
    /// Reserves up to `capacidad` bytes in total for this stream; false when over a limit or
    /// once the stream was cut to make room for another peer.
    bool crecer(std::size_t capacidad);

   private:
    friend class Cupo;
    Entrada(std::shared_ptr<Cupo> cupo, platform::p2p::PeerId peer, std::uint64_t id)
        : cupo_(std::move(cupo)), peer_(std::move(peer)), id_(id) {}
    std::shared_ptr<Cupo> cupo_;
    platform::p2p::PeerId peer_;
    std::uint64_t id_ = 0;
  };

  /// A slot for a new stream of `peer`, or nothing when the peer already has its maximum.
  /// `cortar` ends the stream's reading when its bytes are taken for another peer; it is called
  /// with the account locked, so it must only start the ending.
  static std::optional<Entrada> admitir(const std::shared_ptr<Cupo>& cupo, const platform::p2p::PeerId& peer,
                                        std::function<void()> cortar = {});

  const LimitesRecepcion& limites() const { return limites_; }

 private:
  struct PorPeer {
    std::size_t streams = 0;
    std::size_t bytes = 0;
  };
  struct Lectura {
    platform::p2p::PeerId peer;
    std::size_t reservado = 0;
    std::function<void()> cortar;
  };
  /// Cuts frames of peers above their share until `falta` bytes are free or none is left to cut.
  void hacer_lugar(std::size_t falta, std::size_t cuota);

  const LimitesRecepcion limites_;
  std::mutex mutex_;
  std::unordered_map<platform::p2p::PeerId, PorPeer> peers_;  // entries with a stream only
  std::unordered_map<std::uint64_t, Lectura> lecturas_;       // admitted streams not cut
  std::uint64_t siguiente_ = 1;
  std::size_t bytes_ = 0;
};
}  // namespace tolvane_net
