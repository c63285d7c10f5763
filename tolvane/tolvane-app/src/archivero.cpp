/*
 * Runs drawer work on one background thread that shares a mutex-guarded state with its owner.
 * Callers queue a task with its handle; the thread takes tasks from the front, works with the
 * mutex released and dispatches the results. Both sides hold the state by shared pointer, so the
 * thread can finish the queue after the owner is gone.
 */
#include "tolvane_app/archivero.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/overload.hpp"
#include "suelto.hpp"

namespace tolvane_app {
struct Archivero::Estado {
  explicit Estado(std::optional<std::filesystem::path> archivo)
      : catalogo(archivo ? tolvane_store::Catalogo(std::move(*archivo)) : tolvane_store::Catalogo()) {}
  std::mutex mutex;
  std::condition_variable cambio;
  std::deque<std::pair<Tarea, quorvel_ui::Handle<Msg>>> cola;
  std::size_t pendientes = 0;  ///< work queued or being done
  bool hilo = false;           ///< the thread has been started
  bool cerrado = false;        ///< no more work comes
  std::optional<msg::Guardada> ultimo_guardado;
  tolvane_store::Catalogo catalogo;  ///< the thread's alone
};

namespace {
// The catalogue takes what the save wrote as read: the listing after it reads no board again.
msg::Guardada guardado(const tarea::Guardar& g, tolvane_store::Catalogo& catalogo) {
  if (!g.ruta) return {.obra = g.obra, .hecho = catalogo.guardar_nueva(g.cajon, g.titulo, *g.tolvane)};
  if (auto hecho = catalogo.guardar(*g.ruta, g.titulo, *g.tolvane); !hecho) {
    return {.obra = g.obra, .hecho = std::unexpected(hecho.error())};
  }
  return {.obra = g.obra, .hecho = *g.ruta};
}
}  // namespace

Archivero::Archivero(std::optional<std::filesystem::path> catalogo)
    : estado_(std::make_shared<Estado>(std::move(catalogo))) {}

Archivero::~Archivero() {
  {
    const std::lock_guard lock(estado_->mutex);
    estado_->cerrado = true;
  }
  estado_->cambio.notify_all();
}

void Archivero::encargar(Tarea tarea, quorvel_ui::Handle<Msg> handle) {
  bool arrancar = false;
  {
    const std::lock_guard lock(estado_->mutex);
    estado_->cola.emplace_back(std::move(tarea), std::move(handle));
    ++estado_->pendientes;
    // exchange returns the old flag: the first call gets false and starts the thread, later calls
    // get true and only queue.
    arrancar = !std::exchange(estado_->hilo, true);
  }
  // The worker and esperar wait on the same condition with different predicates, so waking just
  // one waiter could wake the wrong one.
  estado_->cambio.notify_all();
  if (arrancar) arrancar_suelto(trabajar, estado_);
}

std::optional<msg::Guardada> Archivero::esperar() {
  std::unique_lock lock(estado_->mutex);
  estado_->cambio.wait(lock, [&] { return estado_->pendientes == 0; });
  return estado_->ultimo_guardado;
}

void Archivero::trabajar(std::shared_ptr<Estado> e) {
  std::unique_lock lock(e->mutex);
  while (true) {
    e->cambio.wait(lock, [&] { return !e->cola.empty() || e->cerrado; });
    // Closing wakes the thread, but it leaves only once the queue is empty: with two tasks still
    // queued, both run first.
    if (e->cola.empty()) return;
    auto trabajo = std::move(e->cola.front());
    e->cola.pop_front();
    const auto& ui = trabajo.second;
    lock.unlock();
    std::visit(platform::Overload{
                   [&](tarea::Listar& l) { ui.dispatch(msg::Listado{l.cajon.dir, e->catalogo.listar(l.cajon)}); },
                   [&](tarea::Guardar& g) {
                     auto hecho = guardado(g, e->catalogo);
                     // Lets go of the board copy before the listing, which has no use for it.
                     g.tolvane.reset();
                     const bool listar = hecho.hecho.has_value();
                     {
                       const std::lock_guard ultimo(e->mutex);
                       e->ultimo_guardado = hecho;
                     }
                     ui.dispatch(std::move(hecho));
                     if (listar) ui.dispatch(msg::Listado{g.cajon.dir, e->catalogo.listar(g.cajon)});
                   },
               },
               trabajo.first);
    lock.lock();
    // Lowered only after the results are dispatched; testing for an empty queue instead would let
    // esperar return while the last task is still running.
    --e->pendientes;
    e->cambio.notify_all();
  }
}
}  // namespace tolvane_app
