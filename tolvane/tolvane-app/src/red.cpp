#include "tolvane_app/red.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "platform/async/unbounded_channel.hpp"
#include "platform/diag/warning_writer.hpp"
#include "platform/overload.hpp"
#include "tolvane_app/llavero.hpp"
#include "suelto.hpp"
#include "tolvane_net/admision.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace tolvane_app {
namespace {
using Cola = platform::async::UnboundedChannel<Mando>;
using Ui = quorvel_ui::Handle<Msg>;
using tolvane_net::PeerId;
using tolvane_net::TolvaneNetError;
using tolvane_net::TolvaneNode;

// Moves each command from the UI's blocking channel into the loop's queue, until either side is gone.
// Letting go of the queue wakes the loop from this thread, with a copy of the loop's executor still in
// hand: `soltada` tells the loop when that copy is gone, so the runtime is never dropped under it.
void puente(platform::channel::Receiver<Mando> mandos, Cola::Sender cola, std::promise<void> soltada) {
  {
    const Cola::Sender propia = std::move(cola);
    while (auto mando = mandos.recv()) {
      if (!propia.send(std::move(*mando))) break;
    }
  }
  soltada.set_value();
}

// How often what is held for peers not joined is checked against the peers still connected.
constexpr auto kBarrido = std::chrono::seconds(5);

// Every envelope of a joined peer goes to the UI: boards (whole or changes) alike, presences with
// their author; and so does the count of peers waiting to be joined back.
std::shared_ptr<tolvane_net::Admision> admision_hacia(const Ui& ui) {
  return std::make_shared<tolvane_net::Admision>(
      [ui](tolvane_net::Recibido r) {
        std::visit(platform::Overload{
                       [&](tolvane_net::Completo& c) { ui.dispatch(msg::Remoto{std::move(c.doc)}); },
                       [&](tolvane_net::Delta& d) { ui.dispatch(msg::Remoto{std::move(d.doc)}); },
                       [&](tolvane_net::Presencia& p) { ui.dispatch(msg::Presencia{r.autor, std::move(p), r.par}); },
                   },
                   r.sobre);
      },
      [ui](std::size_t esperando) { ui.dispatch(msg::Esperando{esperando}); });
}

// Drops what is held for peers that went away, until the session loop lets go of `sesion`.
asio::awaitable<void> barrer(std::weak_ptr<const void> sesion, std::shared_ptr<tolvane_net::Admision> admision,
                             TolvaneNode nodo) {
  asio::steady_timer reloj(co_await asio::this_coro::executor);
  while (true) {
    reloj.expires_after(kBarrido);
    co_await reloj.async_wait(asio::use_awaitable);
    if (sesion.expired()) co_return;
    if (admision->esperando() == 0) continue;
    admision->conservar(co_await nodo.conectados());
  }
}

// A peer this side joined.
struct Unido {
  PeerId peer;
  std::string direccion;  // the address it was last joined by, for the status line
  bool alcanzado = true;  // false from a failed send until a send succeeds again
};

// The commands' side of the loop: the peers joined in join order and the allotment.
class Servicio {
 public:
  Servicio(TolvaneNode& nodo, const Ui& ui, tolvane_net::Admision& admision)
      : nodo_(nodo), ui_(ui), admision_(admision) {}

  asio::awaitable<void> atender(Mando mando) {
    if (const auto* conectar = std::get_if<mando::Conectar>(&mando)) {
      unir(conectar->direccion);
    } else if (const auto* publicar = std::get_if<mando::Publicar>(&mando)) {
      if (publicar->replica) co_await compartir(*publicar->replica);
    } else if (const auto* presencia = std::get_if<mando::Presencia>(&mando)) {
      co_await avisar(presencia->presencia);
    }
  }

 private:
  // The dial goes out even for a peer already joined; the list holds each peer once.
  void unir(const std::string& direccion) {
    auto peer = tolvane_net::peer_de_addr(direccion);
    if (!peer) {
      ui_.dispatch(msg::Estado{fmt::format("dirección inválida: {}", peer.error())});
      return;
    }
    (void)nodo_.dial_str(direccion);
    admision_.unir(*peer);
    const auto ya = std::find_if(unidos_.begin(), unidos_.end(), [&](const Unido& u) { return u.peer == *peer; });
    if (ya == unidos_.end()) {
      unidos_.push_back(Unido{.peer = std::move(*peer), .direccion = direccion});
    } else {
      ya->direccion = direccion;
    }
  }

  asio::awaitable<void> compartir(const tolvane_core::Tolvane& replica) {
    std::vector<PeerId> peers;
    peers.reserve(unidos_.size());
    for (const auto& u : unidos_) peers.push_back(u.peer);
    const auto resultados = co_await nodo_.compartir(std::move(peers), reparto_, replica);
    for (std::size_t i = 0; i < resultados.size() && i < unidos_.size(); ++i) anotar(unidos_[i], resultados[i]);
  }

  // Presence skips the allotment: the same content to each peer, one send after the other.
  asio::awaitable<void> avisar(const tolvane_net::Presencia& presencia) {
    const tolvane_net::Sobre sobre{presencia};
    for (auto& u : unidos_) {
      const auto resultado = co_await nodo_.enviar(u.peer, sobre);
      anotar(u, resultado);
    }
  }

  // A peer that stops taking what is sent is reported once, not at every stroke or pointer move.
  void anotar(Unido& unido, const std::expected<void, TolvaneNetError>& resultado) {
    if (resultado) {
      unido.alcanzado = true;
      return;
    }
    if (!unido.alcanzado) return;
    unido.alcanzado = false;
    ui_.dispatch(msg::Estado{fmt::format("no se pudo llegar a {}: {}", unido.direccion, resultado.error())});
  }

  TolvaneNode& nodo_;
  const Ui& ui_;
  tolvane_net::Admision& admision_;
  std::vector<Unido> unidos_;
  tolvane_net::RepartoSesion reparto_ = tolvane_net::RepartoSesion::nuevo();
};

// The runtime's I/O context and its worker threads, one per core and at least two.
class Runtime {
 public:
  // Throws std::system_error when the context or a worker cannot be made.
  Runtime() : work_(asio::make_work_guard(io_)) {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    try {
      for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
    } catch (...) {
      parar();
      throw;
    }
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops every task still running; their suspended frames go with the context.
  ~Runtime() { parar(); }
  asio::io_context& io() { return io_; }

 private:
  void parar() {
    work_.reset();
    io_.stop();
    for (auto& w : workers_) w.join();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};
}  // namespace

void correr_red(platform::channel::Receiver<Mando> mandos, quorvel_ui::Handle<Msg> ui, tolvane_net::Identidad identidad) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::system_error&) {
    ui.dispatch(msg::Estado{"no se pudo levantar el runtime"});
    return;
  }
  auto fin = asio::co_spawn(asio::make_strand(runtime->io()),
                            bucle_sesion(runtime->io().get_executor(), std::move(mandos), std::move(ui), std::move(identidad)),
                            asio::use_future);
  fin.get();
}

asio::awaitable<void> bucle_sesion(asio::any_io_executor runtime, platform::channel::Receiver<Mando> mandos,
                                   quorvel_ui::Handle<Msg> ui, tolvane_net::Identidad identidad, std::string escucha) {
  auto nodo = TolvaneNode::standalone(runtime, std::move(identidad));
  if (!nodo) {
    ui.dispatch(msg::Estado{fmt::format("red: {}", nodo.error())});
    co_return;
  }
  const auto direccion = co_await nodo->listen_str(std::move(escucha));
  if (direccion) {
    platform::diag::write_line(fmt::format("tolvane: sesión abierta en {}", *direccion));
    ui.dispatch(msg::SesionAbierta{*direccion});
  } else {
    ui.dispatch(msg::Estado{fmt::format("no se pudo escuchar: {}", direccion.error())});
  }
  nodo->anunciar();
  const auto admision = admision_hacia(ui);
  (void)nodo->run_recibir(tolvane_net::Confianza::con_verificador(verificador_ed25519),
                          std::make_shared<const tolvane_net::Recibir>(
                              [admision](tolvane_net::Recibido r) { admision->recibir(std::move(r)); }));
  const auto viva = std::make_shared<const bool>(true);
  asio::co_spawn(runtime, barrer(viva, admision, *nodo), asio::detached);

  Servicio servicio(*nodo, ui, *admision);
  auto cola = Cola::make();
  std::promise<void> soltada;
  auto puente_fuera = soltada.get_future();
  arrancar_suelto(puente, std::move(mandos), std::move(cola.first), std::move(soltada));
  while (auto mando = co_await cola.second.receive()) co_await servicio.atender(std::move(*mando));
  // The queue ended as the bridge let go of it; the bridge needs nothing more of the loop to finish.
  puente_fuera.wait();
}
}  // namespace tolvane_app
