#include "tolvane_net/marco.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace tolvane_net {
namespace {
// Large enough that a 16 MiB frame takes a few hundred reads, small enough that a stalled frame
// holds little.
constexpr std::size_t kTrozo = 64 * 1024;

/// Resets a stream when one operation on it makes no progress within `plazo`, or runs past the
/// frame's end `hasta`. The timer's handler may still be queued after the operation ends, so it
/// reaches the stream through a guard that the destructor clears.
class Plazo {
 public:
  using Reloj = std::chrono::steady_clock;
  Plazo(const asio::any_io_executor& executor, platform::p2p::ProtocolStream& stream, std::chrono::milliseconds plazo,
        Reloj::time_point hasta = Reloj::time_point::max())
      : timer_(executor), plazo_(plazo), hasta_(hasta), guardia_(std::make_shared<Guardia>()) {
    guardia_->stream = &stream;
  }
  ~Plazo() {
    const std::lock_guard lock(guardia_->mutex);
    guardia_->stream = nullptr;
  }
  Plazo(const Plazo&) = delete;
  Plazo& operator=(const Plazo&) = delete;

  /// From now on no operation runs past `hasta`.
  void limitar(Reloj::time_point hasta) { hasta_ = std::min(hasta_, hasta); }

  /// Runs one operation of the stream under the deadline.
  template <typename Operacion>
  auto operator()(Operacion operacion) -> decltype(operacion()) {
    const auto ahora = Reloj::now();
    timer_.expires_at(hasta_ - ahora < plazo_ ? hasta_ : ahora + plazo_);
    timer_.async_wait([guardia = guardia_](const std::error_code& ec) {
      if (ec) return;
      const std::lock_guard lock(guardia->mutex);
      if (guardia->stream != nullptr) guardia->stream->reset();
    });
    auto resultado = co_await operacion();
    timer_.cancel();
    co_return resultado;
  }

 private:
  struct Guardia {
    std::mutex mutex;
    platform::p2p::ProtocolStream* stream = nullptr;
  };
  asio::steady_timer timer_;
  std::chrono::milliseconds plazo_;
  Reloj::time_point hasta_;
  std::shared_ptr<Guardia> guardia_;
};

/// A failure of the stream itself, kept as the stack gave it.
ErrorMarco del_stream(platform::p2p::Error error) {
  return {.kind = ErrorMarco::Kind::Stream, .causa = std::move(error)};
}
}  // namespace

asio::awaitable<std::expected<std::vector<std::uint8_t>, ErrorMarco>> read_frame(
    platform::p2p::ProtocolStream& stream, std::chrono::milliseconds sin_progreso, const Crecer& crecer,
    PlazoMarco plazo_marco) {
  const auto inicio = std::chrono::steady_clock::now();
  Plazo plazo(co_await asio::this_coro::executor, stream, sin_progreso);
  std::array<std::uint8_t, 4> cabecera{};
  std::size_t tengo = 0;
  while (tengo < cabecera.size()) {
    auto n = co_await plazo([&] { return stream.read_some(std::span(cabecera).subspan(tengo)); });
    if (!n) co_return std::unexpected(del_stream(std::move(n.error())));
    tengo += *n;
  }
  const std::uint32_t largo = (std::uint32_t{cabecera[0]} << 24) | (std::uint32_t{cabecera[1]} << 16) |
                              (std::uint32_t{cabecera[2]} << 8) | std::uint32_t{cabecera[3]};
  if (largo > kMaxMarco) {
    co_return std::unexpected(ErrorMarco{.kind = ErrorMarco::Kind::Excede, .largo = largo});
  }
  plazo.limitar(inicio + plazo_marco.para(largo));

  std::vector<std::uint8_t> cuerpo;
  while (cuerpo.size() < largo) {
    const std::size_t antes = cuerpo.size();
    const std::size_t quiero = antes + std::min<std::size_t>(kTrozo, largo - antes);
    if (quiero > cuerpo.capacity()) {
      // Doubling keeps the copies linear; the cap keeps the last step from overshooting.
      const std::size_t capacidad = std::min<std::size_t>(largo, std::max(quiero, 2 * cuerpo.capacity()));
      if (crecer && !crecer(capacidad)) {
        co_return std::unexpected(ErrorMarco{.kind = ErrorMarco::Kind::SinCupo});
      }
      cuerpo.reserve(capacidad);
    }
    cuerpo.resize(quiero);
    auto n = co_await plazo([&] { return stream.read_some(std::span(cuerpo).subspan(antes)); });
    if (!n) co_return std::unexpected(del_stream(std::move(n.error())));
    cuerpo.resize(antes + *n);
  }
  co_return cuerpo;
}

asio::awaitable<std::expected<void, ErrorMarco>> write_frame(platform::p2p::ProtocolStream& stream,
                                                             std::span<const std::uint8_t> cuerpo,
                                                             std::chrono::milliseconds sin_progreso,
                                                             std::chrono::steady_clock::time_point hasta) {
  if (cuerpo.size() > kMaxMarco) co_return std::unexpected(ErrorMarco{.kind = ErrorMarco::Kind::Grande});
  Plazo plazo(co_await asio::this_coro::executor, stream, sin_progreso, hasta);
  const auto falla = [](platform::p2p::Error e) { return std::unexpected(del_stream(std::move(e))); };
  const auto largo = static_cast<std::uint32_t>(cuerpo.size());
  const std::array<std::uint8_t, 4> cabecera{static_cast<std::uint8_t>(largo >> 24), static_cast<std::uint8_t>(largo >> 16),
                                             static_cast<std::uint8_t>(largo >> 8), static_cast<std::uint8_t>(largo)};
  if (auto ok = co_await plazo([&] { return stream.write_all(cabecera); }); !ok) co_return falla(ok.error());
  for (std::size_t hecho = 0; hecho < cuerpo.size(); hecho += kTrozo) {
    const auto trozo = cuerpo.subspan(hecho, std::min(kTrozo, cuerpo.size() - hecho));
    if (auto ok = co_await plazo([&] { return stream.write_all(trozo); }); !ok) co_return falla(ok.error());
  }
  if (auto ok = co_await plazo([&] { return stream.close(); }); !ok) co_return falla(ok.error());
  // The receiver ends its side once it has read the whole frame, and resets it when it refuses it.
  std::array<std::uint8_t, 64> resto{};
  for (;;) {
    auto n = co_await plazo([&] { return stream.read_some(resto); });
    if (n) continue;
    if (n.error().kind == platform::p2p::ErrorKind::Closed) co_return std::expected<void, ErrorMarco>{};
    co_return std::unexpected(ErrorMarco{.kind = ErrorMarco::Kind::Rechazado, .causa = std::move(n.error())});
  }
}
}  // namespace tolvane_net
