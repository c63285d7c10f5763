#include "tolvane_net/tolvane_node.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "tolvane_net/marco.hpp"

namespace tolvane_net {
namespace p2p = platform::p2p;

namespace {
TolvaneNetError nodo(std::string texto) { return {TolvaneNetError::Nodo{std::move(texto)}}; }

std::expected<p2p::Multiaddr, TolvaneNetError> parse_addr(std::string_view addr) {
  auto parsed = p2p::Multiaddr::parse(addr);
  if (!parsed) return std::unexpected(nodo(fmt::format("multiaddr inválida: {}", parsed.error())));
  return std::move(*parsed);
}

// Every failure ends the frame silently: what does not pass simply does not arrive.
asio::awaitable<void> recibir_uno(PeerId par, std::unique_ptr<p2p::ProtocolStream> stream, Cupo::Entrada entrada,
                                  std::chrono::milliseconds plazo, Confianza confianza,
                                  std::shared_ptr<const Recibir> recibir) {
  const Crecer crecer = [&entrada](std::size_t capacidad) { return entrada.crecer(capacidad); };
  auto marco = co_await read_frame(*stream, plazo, crecer);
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
    auto entrada = Cupo::admitir(cupo, entrante->peer);
    if (!entrada) {
      entrante->stream->reset();
      continue;
    }
    asio::co_spawn(asio::make_strand(runtime),
                   recibir_uno(entrante->peer, std::move(entrante->stream), std::move(*entrada), limites.sin_progreso,
                               confianza, recibir),
                   asio::detached);
  }
}
}  // namespace

std::expected<PeerId, TolvaneNetError> peer_de_addr(std::string_view addr) {
  auto parsed = parse_addr(addr);
  if (!parsed) return std::unexpected(parsed.error());
  auto peer = parsed->last_peer_id();
  if (!peer) return std::unexpected(nodo("la multiaddr no trae /p2p/<peer-id>"));
  return std::move(*peer);
}

TolvaneNode::TolvaneNode(asio::any_io_executor runtime, std::shared_ptr<lumo_net::PendrelNet> net, Identidad identidad)
    : runtime_(std::move(runtime)), net_(std::move(net)), identidad_(std::move(identidad)) {}

std::expected<TolvaneNode, TolvaneNetError> TolvaneNode::standalone(asio::any_io_executor runtime, Identidad identidad) {
  auto net = lumo_net::PendrelNet::create(runtime);
  if (!net) return std::unexpected(nodo(lumo_net::to_string(net.error())));
  return TolvaneNode(std::move(runtime), std::move(*net), std::move(identidad));
}

asio::awaitable<std::expected<std::string, TolvaneNetError>> TolvaneNode::listen_str(std::string addr) {
  auto parsed = parse_addr(addr);
  if (!parsed) co_return std::unexpected(parsed.error());
  auto escucha = co_await net_->listen(std::move(*parsed));
  if (!escucha) co_return std::unexpected(nodo(lumo_net::to_string(escucha.error())));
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
                                                                   std::chrono::milliseconds sin_progreso) {
  const auto bytes = identidad_.sellar(sobre).a_bytes();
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
  auto stream = co_await net_->stream.open_stream(peer, std::string(kProtocoloSesion));
  if (!stream) co_return std::unexpected(TolvaneNetError{TolvaneNetError::AbrirStream{p2p::to_string(stream.error())}});
  if (bytes.size() > kMaxMarco) co_return std::unexpected(TolvaneNetError{TolvaneNetError::Marco{"sobre demasiado grande"}});
  auto escrito = co_await write_frame(**stream, bytes, sin_progreso);
  if (!escrito) co_return std::unexpected(TolvaneNetError{TolvaneNetError::Io{std::move(escrito.error())}});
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
