#include "tolvane_net/marco.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

namespace tolvane_net {
namespace {
// Large enough that a 16 MiB frame takes a few hundred reads, small enough that a stalled frame
// holds little.
constexpr std::size_t kTrozo = 64 * 1024;

/// Reads at least one byte, resetting the stream when none comes within `plazo`. Must run on a
/// strand so that the timer's handler and the cancel never run at once.
asio::awaitable<platform::p2p::Result<std::size_t>> leer_con_plazo(platform::p2p::ProtocolStream& stream,
                                                                 std::span<std::uint8_t> out,
                                                                 asio::steady_timer& timer,
                                                                 std::chrono::milliseconds plazo) {
  timer.expires_after(plazo);
  timer.async_wait([s = &stream](const std::error_code& ec) {
    if (!ec) s->reset();
  });
  auto leido = co_await stream.read_some(out);
  timer.cancel();
  co_return leido;
}
}  // namespace

asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> read_frame(
    platform::p2p::ProtocolStream& stream, std::chrono::milliseconds sin_progreso, const Crecer& crecer) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  std::array<std::uint8_t, 4> cabecera{};
  std::size_t tengo = 0;
  while (tengo < cabecera.size()) {
    auto n = co_await leer_con_plazo(stream, std::span(cabecera).subspan(tengo), timer, sin_progreso);
    if (!n) co_return std::unexpected(platform::p2p::to_string(n.error()));
    tengo += *n;
  }
  const std::uint32_t largo = (std::uint32_t{cabecera[0]} << 24) | (std::uint32_t{cabecera[1]} << 16) |
                              (std::uint32_t{cabecera[2]} << 8) | std::uint32_t{cabecera[3]};
  if (largo > kMaxMarco) co_return std::unexpected(fmt::format("largo {} excede el tope", largo));

  std::vector<std::uint8_t> cuerpo;
  while (cuerpo.size() < largo) {
    const std::size_t antes = cuerpo.size();
    const std::size_t quiero = antes + std::min<std::size_t>(kTrozo, largo - antes);
    if (quiero > cuerpo.capacity()) {
      // Doubling keeps the copies linear; the cap keeps the last step from overshooting.
      const std::size_t capacidad = std::min<std::size_t>(largo, std::max(quiero, 2 * cuerpo.capacity()));
      if (crecer && !crecer(capacidad)) co_return std::unexpected(std::string("sin cupo para el marco"));
      cuerpo.reserve(capacidad);
    }
    cuerpo.resize(quiero);
    auto n = co_await leer_con_plazo(stream, std::span(cuerpo).subspan(antes), timer, sin_progreso);
    if (!n) co_return std::unexpected(platform::p2p::to_string(n.error()));
    cuerpo.resize(antes + *n);
  }
  co_return cuerpo;
}
}  // namespace tolvane_net
