#include "tolvane_net/tolvane_node.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "platform/async/oneshot.hpp"

#include "tolvane_net/marco.hpp"

namespace tolvane_net {
namespace p2p = platform::p2p;

namespace {
using Kind = TolvaneNetError::Kind;

std::expected<p2p::Multiaddr, TolvaneNetError> parse_addr(std::string_view addr) {
  auto parsed = p2p::Multiaddr::parse(addr);
  if (!parsed) return std::unexpected(TolvaneNetError{Kind::DireccionInvalida, std::move(parsed.error())});
  return std::move(*parsed);
}

using Abierto = p2p::Result<std::unique_ptr<p2p::ProtocolStream>>;

// Opens a session stream to `peer`, or fails once `hasta` has passed. The opening itself cannot be
// cut short, so it runs on by itself and lets go of a stream that comes too late.
asio::awaitable<Abierto> abrir_hasta(p2p::StreamControl control, PeerId peer, std::chrono::steady_clock::time_point hasta) {
  using Canal = platform::async::Oneshot<Abierto>;
  struct Carrera {
    std::mutex mutex;
    std::optional<Canal::Sender> primero;
    void entregar(Abierto resultado) {
      std::optional<Canal::Sender> tx;
      {
        const std::lock_guard lock(mutex);
        tx.swap(primero);
      }
      if (tx) tx->send(std::move(resultado));
    }
  };
  auto [tx, rx] = Canal::make();
  const auto carrera = std::make_shared<Carrera>();
  carrera->primero.emplace(std::move(tx));
  const auto executor = co_await asio::this_coro::executor;
  const auto timer = std::make_shared<asio::steady_timer>(executor, hasta);
  timer->async_wait([carrera](const std::error_code& ec) {
    if (!ec) carrera->entregar(std::unexpected(p2p::make_error(p2p::ErrorKind::Timeout, "sin respuesta a tiempo")));
  });
  asio::co_spawn(
      executor,
      [control = std::move(control), peer = std::move(peer), carrera]() -> asio::awaitable<void> {
        carrera->entregar(co_await control.open_stream(peer, std::string(kProtocoloSesion)));
      },
      asio::detached);
  auto abierto = co_await rx.receive();
  timer->cancel();
  if (!abierto) co_return std::unexpected(p2p::make_error(p2p::ErrorKind::Closed, "el nodo se fue"));
  co_return std::move(*abierto);
}

// Every failure ends the frame silently: what does not pass simply does not arrive.
asio::awaitable<void> recibir_uno(PeerId par, std::shared_ptr<p2p::ProtocolStream> stream, Cupo::Entrada entrada,
                                  LimitesRecepcion limites, Confianza confianza, std::shared_ptr<const Recibir> recibir) {
  const Crecer crecer = [&entrada](std::size_t capacidad) { return entrada.crecer(capacidad); };
  auto marco = co_await read_frame(*stream, limites.sin_progreso, crecer, limites.plazo);
  if (!marco) {
    stream->reset();
    co_return;
  }
  auto firmado = SobreFirmado::desde_bytes(*marco);
  if (!firmado) co_return;
  auto sobre = confianza.abrir(*firmado);
  if (!sobre) co_return;
  (*recibir)(Recibido{.par = std::move(par), .autor = firmado->autor, .sobre = std::move(*sobre), .bytes = marco->size()});
}

asio::awaitable<void> aceptar(asio::any_io_executor runtime, p2p::StreamControl control, Confianza confianza,
                              std::shared_ptr<const Recibir> recibir, LimitesRecepcion limites) {
  auto entrantes = co_await control.accept(std::string(kProtocoloSesion));
  if (!entrantes) co_return;
  const auto cupo = std::make_shared<Cupo>(limites);
  while (auto entrante = co_await entrantes->receive()) {
    const std::shared_ptr<p2p::ProtocolStream> stream = std::move(entrante->stream);
    auto entrada = Cupo::admitir(cupo, entrante->peer, [cortado = std::weak_ptr(stream)] {
      if (const auto s = cortado.lock()) s->reset();
    });
    if (!entrada) {
      stream->reset();
      continue;
    }
    asio::co_spawn(asio::make_strand(runtime),
                   recibir_uno(entrante->peer, stream, std::move(*entrada), limites, confianza, recibir),
                   asio::detached);
  }
}
}  // namespace

std::expected<PeerId, TolvaneNetError> peer_de_addr(std::string_view addr) {
  auto parsed = parse_addr(addr);
  if (!parsed) return std::unexpected(parsed.error());
  auto peer = parsed->last_peer_id();
  if (!peer) return std::unexpected(TolvaneNetError{Kind::SinPeer});
  return std::move(*peer);
}

TolvaneNode::TolvaneNode(asio::any_io_executor runtime, std::shared_ptr<lumo_net::PendrelNet> net, Identidad identidad)
    : runtime_(std::move(runtime)), net_(std::move(net)), identidad_(std::move(identidad)) {}

std::expected<TolvaneNode, TolvaneNetError> TolvaneNode::standalone(asio::any_io_executor runtime, Identidad identidad) {
  auto net = lumo_net::PendrelNet::create(runtime);
  if (!net) return std::unexpected(TolvaneNetError{Kind::Nodo, std::move(net.error())});
  return TolvaneNode(std::move(runtime), std::move(*net), std::move(identidad));
}

asio::awaitable<std::expected<std::string, TolvaneNetError>> TolvaneNode::listen_str(std::string addr) {
  auto parsed = parse_addr(addr);
  if (!parsed) co_return std::unexpected(parsed.error());
  auto escucha = co_await net_->listen(std::move(*parsed));
  if (!escucha) co_return std::unexpected(TolvaneNetError{Kind::Nodo, std::move(escucha.error())});
  std::string texto = escucha->to_string();
  if (texto.find("/p2p/") != std::string::npos) co_return texto;
  co_return fmt::format("{}/p2p/{}", texto, net_->peer_id);
}

std::expected<void, TolvaneNetError> TolvaneNode::dial_str(std::string_view addr) {
  auto parsed = parse_addr(addr);
  if (!parsed) return std::unexpected(parsed.error());
  dials_->en_cola.fetch_add(1);
  net_->dial(*parsed);
  return {};
}

void TolvaneNode::anunciar() const {
  net_->start_providing({reinterpret_cast<const std::uint8_t*>(kClaveSesion.data()), kClaveSesion.size()});
}

asio::awaitable<std::vector<PeerId>> TolvaneNode::conectados() const {
  auto [tx, rx] = platform::async::Oneshot<std::vector<lumo_net::Conexion>>::make();
  net_->send(lumo_net::command::Connections{std::move(tx)});
  auto conexiones = co_await rx.receive();
  std::vector<PeerId> peers;
  if (conexiones) {
    for (auto& c : *conexiones) {
      if (std::ranges::find(peers, c.peer) == peers.end()) peers.push_back(std::move(c.peer));
    }
  }
  co_return peers;
}

void TolvaneNode::add_peer(const PeerId& peer, const platform::p2p::Multiaddr& address) const {
  net_->add_dht_peer(peer, address);
}

asio::awaitable<std::expected<void, TolvaneNetError>> TolvaneNode::enviar(PeerId peer, const Sobre& sobre,
                                                                   std::chrono::milliseconds sin_progreso,
                                                                   PlazoMarco plazo) {
  const auto bytes = identidad_.sellar(sobre).a_bytes();
  const auto hasta = std::chrono::steady_clock::now() + plazo.para(bytes.size());
  if (const auto en_cola = dials_->en_cola.load(); en_cola > dials_->servidos.load()) {
    // Commands are served in order: once this answer is back, every dial queued before it has
    // started, so the stream below waits for it instead of finding no connection. Every send
    // that may have overtaken a dial asks, not just the first.
    auto [tx, rx] = platform::async::Oneshot<std::vector<lumo_net::Conexion>>::make();
    net_->send(lumo_net::command::Connections{std::move(tx)});
    (void)co_await rx.receive();
    auto servidos = dials_->servidos.load();
    while (servidos < en_cola && !dials_->servidos.compare_exchange_weak(servidos, en_cola)) {
    }
  }
  // A send that ran out of its time found the peer silent: its connections go, so that the next
  // send dials again rather than waiting on a link that may never answer.
  const auto sin_tiempo = [&] {
    if (std::chrono::steady_clock::now() >= hasta) net_->disconnect(peer);
  };
  auto stream = co_await abrir_hasta(net_->stream, peer, hasta);
  if (!stream) {
    sin_tiempo();
    co_return std::unexpected(TolvaneNetError{Kind::AbrirStream, std::move(stream.error())});
  }
  if (bytes.size() > kMaxMarco) {
    co_return std::unexpected(TolvaneNetError{Kind::Marco, ErrorMarco{.kind = ErrorMarco::Kind::Grande}});
  }
  auto escrito = co_await write_frame(**stream, bytes, sin_progreso, hasta);
  if (!escrito) {
    sin_tiempo();
    co_return std::unexpected(TolvaneNetError{Kind::Io, std::move(escrito.error())});
  }
  co_return std::expected<void, TolvaneNetError>{};
}

asio::awaitable<std::vector<std::expected<void, TolvaneNetError>>> TolvaneNode::compartir(
    std::vector<PeerId> peers, RepartoSesion& reparto, const tolvane_core::Tolvane& tolvane) {
  std::vector<std::expected<void, TolvaneNetError>> resultados;
  resultados.reserve(peers.size());
  for (const auto& peer : peers) {
    const Sobre sobre = reparto.siguiente(peer, tolvane);
    resultados.push_back(co_await enviar(peer, sobre));
  }
  co_return resultados;
}

std::future<void> TolvaneNode::run_recibir(Confianza confianza, std::shared_ptr<const Recibir> recibir,
                                           LimitesRecepcion limites) {
  return asio::co_spawn(runtime_, aceptar(runtime_, net_->stream, std::move(confianza), std::move(recibir), limites),
                        asio::use_future);
}
}  // namespace tolvane_net
