#include "tolvane_app/red.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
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

#include "platform/async/signal.hpp"
#include "platform/async/unbounded_channel.hpp"
#include "platform/diag/warning_writer.hpp"
#include "platform/overload.hpp"
#include "suelto.hpp"
#include "tolvane_app/bucle_sesion.hpp"
#include "tolvane_app/llavero.hpp"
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

// What a peer is still to be sent, oldest first: at most one board and one presence, each the
// newest of its kind, so a peer that takes nothing holds no more than that.
using Pendiente = std::variant<std::shared_ptr<const tolvane_core::Tolvane>, tolvane_net::Presencia>;

// A peer this side joined, with its own sender: sends to one peer go one after the other, in
// order, and never wait for another peer.
struct Unido {
  PeerId peer;
  std::string direccion;  // the address it was last joined by, for the status line
  bool alcanzado = true;  // false from a failed send until a send succeeds again
  std::deque<Pendiente> cola{};
  bool enviando = false;  // its sender is running
  std::unique_ptr<asio::steady_timer> reintento{};  // armed while the newest board waits to be sent again
  std::chrono::milliseconds espera{};               // before the next try; doubles as tries keep failing
};

// A peer not reached is sent the newest board again after a pause that starts here and doubles up
// to the last: a link that comes back brings the peer up to date without anyone drawing again.
constexpr std::chrono::milliseconds kPrimerReintento{1'000};
constexpr std::chrono::milliseconds kUltimoReintento{8'000};

// The commands' side of the loop: the node's sending side, the peers joined in join order and the
// allotment. Everything here runs on the loop's strand, the peers' senders included, which the
// loop awaits before it ends.
class Servicio : public std::enable_shared_from_this<Servicio> {
 public:
  Servicio(asio::any_io_executor strand, TolvaneNode nodo, Ui ui, std::shared_ptr<tolvane_net::Admision> admision,
           tolvane_net::PlazoMarco plazo)
      : strand_(std::move(strand)), nodo_(std::move(nodo)), ui_(std::move(ui)), admision_(std::move(admision)),
        plazo_(plazo) {}

  void atender(Mando mando) {
    if (const auto* conectar = std::get_if<mando::Conectar>(&mando)) {
      unir(conectar->direccion);
    } else if (auto* publicar = std::get_if<mando::Publicar>(&mando)) {
      if (!publicar->replica) return;
      ultima_ = std::move(publicar->replica);
      for (const auto& u : unidos_) encolar(u, Pendiente{ultima_});
    } else if (const auto* presencia = std::get_if<mando::Presencia>(&mando)) {
      for (const auto& u : unidos_) encolar(u, Pendiente{presencia->presencia});
    }
  }

  // Ends the service: what still waits is dropped and the sends under way are awaited, each
  // bounded by its deadline.
  asio::awaitable<void> terminar() {
    terminado_ = true;
    for (const auto& u : unidos_) {
      u->cola.clear();
      if (u->reintento) u->reintento->cancel();
    }
    while (std::any_of(unidos_.begin(), unidos_.end(), [](const auto& u) { return u->enviando; })) co_await parado_.wait();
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
    admision_->unir(*peer);
    const auto ya = std::find_if(unidos_.begin(), unidos_.end(), [&](const auto& u) { return u->peer == *peer; });
    if (ya == unidos_.end()) {
      unidos_.push_back(std::make_shared<Unido>(Unido{.peer = std::move(*peer), .direccion = direccion}));
    } else {
      (*ya)->direccion = direccion;
    }
  }

  // What is newer replaces what of its kind still waits, keeping its place in the order.
  void encolar(const std::shared_ptr<Unido>& unido, Pendiente pendiente) {
    const auto igual = std::find_if(unido->cola.begin(), unido->cola.end(),
                                    [&](const Pendiente& p) { return p.index() == pendiente.index(); });
    if (igual != unido->cola.end()) {
      *igual = std::move(pendiente);
    } else {
      unido->cola.push_back(std::move(pendiente));
    }
    if (unido->enviando) return;
    unido->enviando = true;
    asio::co_spawn(strand_, servir(shared_from_this(), unido), asio::detached);
  }

  // One peer's sender: sends what waits for it until nothing does. The allotment is asked only as
  // a board leaves, so the content is the newest board's changes since the last board sent.
  static asio::awaitable<void> servir(std::shared_ptr<Servicio> self, std::shared_ptr<Unido> unido) {
    while (!unido->cola.empty()) {
      const Pendiente pendiente = std::move(unido->cola.front());
      unido->cola.pop_front();
      const tolvane_net::Sobre sobre = std::visit(
          platform::Overload{
              [&](const std::shared_ptr<const tolvane_core::Tolvane>& replica) {
                return self->reparto_.siguiente(unido->peer, *replica);
              },
              [](const tolvane_net::Presencia& p) { return tolvane_net::Sobre{p}; },
          },
          pendiente);
      const auto resultado = co_await self->nodo_.enviar(unido->peer, sobre, tolvane_net::kSinProgreso, self->plazo_);
      // What failed may not have arrived, and later changes build on it: the next board goes whole.
      if (!resultado) self->reparto_.olvidar(unido->peer);
      self->anotar(*unido, resultado);
    }
    unido->enviando = false;
    if (!unido->alcanzado) self->reintentar(unido);
    self->parado_.notify();
  }

  // Sends the newest board again to a peer not reached, after a pause, unless something else is
  // sent first; each failure doubles the pause, and the first success ends the tries.
  void reintentar(const std::shared_ptr<Unido>& unido) {
    if (terminado_ || !ultima_) return;
    if (!unido->reintento) unido->reintento = std::make_unique<asio::steady_timer>(strand_);
    unido->espera = unido->espera.count() == 0 ? kPrimerReintento : std::min(2 * unido->espera, kUltimoReintento);
    unido->reintento->expires_after(unido->espera);
    unido->reintento->async_wait([weak = weak_from_this(), unido](const std::error_code& ec) {
      const auto self = weak.lock();
      if (ec || !self || self->terminado_ || unido->alcanzado || unido->enviando) return;
      self->encolar(unido, Pendiente{self->ultima_});
    });
  }

  // A peer that stops taking what is sent is reported once, not at every stroke or pointer move;
  // the count of such peers goes to the session panel whenever it changes.
  void anotar(Unido& unido, const std::expected<void, TolvaneNetError>& resultado) {
    if (resultado) unido.espera = {};
    if (resultado.has_value() == unido.alcanzado) return;
    unido.alcanzado = resultado.has_value();
    if (!resultado) ui_.dispatch(msg::Estado{fmt::format("no se pudo llegar a {}: {}", unido.direccion, resultado.error())});
    const auto sin_respuesta = std::count_if(unidos_.begin(), unidos_.end(), [](const auto& u) { return !u->alcanzado; });
    ui_.dispatch(msg::SinRespuesta{static_cast<std::size_t>(sin_respuesta)});
  }

  asio::any_io_executor strand_;
  TolvaneNode nodo_;
  Ui ui_;
  std::shared_ptr<tolvane_net::Admision> admision_;
  tolvane_net::PlazoMarco plazo_;
  std::vector<std::shared_ptr<Unido>> unidos_;
  tolvane_net::RepartoSesion reparto_ = tolvane_net::RepartoSesion::nuevo();
  std::shared_ptr<const tolvane_core::Tolvane> ultima_;  // the newest board published
  bool terminado_ = false;
  platform::async::Signal parado_;  // a sender ended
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
                                   quorvel_ui::Handle<Msg> ui, tolvane_net::Identidad identidad, std::string escucha,
                                   tolvane_net::PlazoMarco plazo) {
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

  const auto servicio =
      std::make_shared<Servicio>(co_await asio::this_coro::executor, std::move(*nodo), ui, admision, plazo);
  auto cola = Cola::make();
  std::promise<void> soltada;
  auto puente_fuera = soltada.get_future();
  arrancar_suelto(puente, std::move(mandos), std::move(cola.first), std::move(soltada));
  while (auto mando = co_await cola.second.receive()) servicio->atender(std::move(*mando));
  co_await servicio->terminar();
  // The queue ended as the bridge let go of it; the bridge needs nothing more of the loop to finish.
  puente_fuera.wait();
}
}  // namespace tolvane_app
