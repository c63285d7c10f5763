#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "lumo_net/pendrel_net.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_net/confianza.hpp"
#include "tolvane_net/cupo.hpp"
#include "tolvane_net/error.hpp"
#include "tolvane_net/identidad.hpp"
#include "tolvane_net/plazo_marco.hpp"
#include "tolvane_net/recibido.hpp"
#include "tolvane_net/reparto.hpp"
#include "tolvane_net/sobre.hpp"

namespace tolvane_net {
/// The DHT key under which session nodes announce themselves.
inline constexpr std::string_view kClaveSesion = "tolvane/sesion/2.0.0";
/// The allotment of a session, keyed by the peers' network ids.
using RepartoSesion = Reparto<PeerId, std::hash<PeerId>>;

/// The peer id of the last /p2p component of an address text.
[[nodiscard]] std::expected<PeerId, TolvaneNetError> peer_de_addr(std::string_view addr);

/// A board session's node: a peer node and the signing identity of this side.
class TolvaneNode {
 public:
  /// A node with a fresh network key (a new peer id every session), its driver on `runtime`.
  [[nodiscard]] static std::expected<TolvaneNode, TolvaneNetError> standalone(asio::any_io_executor runtime,
                                                                              Identidad identidad);

  /// Listens on `addr` and gives the address another side joins: the listener's first concrete
  /// address with "/p2p/<peer id>".
  asio::awaitable<std::expected<std::string, TolvaneNetError>> listen_str(std::string addr);
  /// Queues a dial of the whole address and returns at once.
  [[nodiscard]] std::expected<void, TolvaneNetError> dial_str(std::string_view addr);
  /// Announces this node in the DHT as a provider of the session key; nothing is awaited.
  void anunciar() const;
  /// The peers this node has a connection with now, each once.
  asio::awaitable<std::vector<PeerId>> conectados() const;
  /// Adds a peer's address to the DHT's routing table.
  void add_peer(const PeerId& peer, const platform::p2p::Multiaddr& address) const;
  /// Seals `sobre` and sends it on a new stream to `peer`, one length-prefixed frame. Done once the
  /// receiver has read the whole frame; fails when it refuses the frame, the stream makes no
  /// progress for `sin_progreso`, or the whole send (dial and stream opening included) takes longer
  /// than `plazo` allows for its bytes; such a send closes the connections with `peer`, so that the
  /// next send dials it again.
  asio::awaitable<std::expected<void, TolvaneNetError>> enviar(PeerId peer, const Sobre& sobre,
                                                               std::chrono::milliseconds sin_progreso = kSinProgreso,
                                                               PlazoMarco plazo = {});
  /// Sends each peer, in list order and one after the other, its next allotted content; a failed
  /// send does not stop the others. One outcome per peer, in list order.
  asio::awaitable<std::vector<std::expected<void, TolvaneNetError>>> compartir(std::vector<PeerId> peers,
                                                                               RepartoSesion& reparto,
                                                                               const tolvane_core::Tolvane& tolvane);
  /// Starts accepting session streams; each verified envelope goes to `recibir`. The future is
  /// ready when accepting ends (refused registration, or the node gone); dropping it changes nothing.
  std::future<void> run_recibir(Confianza confianza, std::shared_ptr<const Recibir> recibir,
                                LimitesRecepcion limites = {});

  const PeerId& peer_id() const { return net_->peer_id; }
  const std::shared_ptr<lumo_net::PendrelNet>& net() const { return net_; }
  const Identidad& identidad() const { return identidad_; }

 private:
  TolvaneNode(asio::any_io_executor runtime, std::shared_ptr<lumo_net::PendrelNet> net, Identidad identidad);

  asio::any_io_executor runtime_;
  std::shared_ptr<lumo_net::PendrelNet> net_;
  Identidad identidad_;
  /// Dials queued so far, and how many of them are known to have reached the driver; shared so
  /// the node stays movable.
  struct Dials {
    std::atomic<std::uint64_t> en_cola{0};
    std::atomic<std::uint64_t> servidos{0};
  };
  std::shared_ptr<Dials> dials_ = std::make_shared<Dials>();
};
}  // namespace tolvane_net
