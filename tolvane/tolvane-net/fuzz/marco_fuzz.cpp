#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/protocol_stream.hpp"
#include "platform/p2p/yamux.hpp"
#include "platform/p2p/yamux_frame.hpp"
#include "tolvane_net/cupo.hpp"
#include "tolvane_net/marco.hpp"
#include "tolvane_net/sobre_firmado.hpp"

namespace {
namespace p2p = platform::p2p;
using tolvane_net::Cupo;

constexpr std::size_t kStreams = 4;
constexpr std::size_t kPeers = 3;

const std::array<p2p::PeerId, kPeers>& peers() {
  static const auto all = [] {
    std::array<p2p::PeerId, kPeers> out;
    for (std::size_t i = 0; i < kPeers; ++i) {
      std::array<std::uint8_t, 32> seed{};
      seed.fill(static_cast<std::uint8_t>(0x40 + i));
      out[i] = p2p::PeerId::from_public_key(p2p::Keypair::from_seed(seed).public_key());
    }
    return out;
  }();
  return all;
}

// Delivers the built connection bytes, then waits, as a connection kept open does, until the
// session lets it go; what the session writes is dropped.
class Feed final : public p2p::ByteStream {
 public:
  Feed(const asio::any_io_executor& executor, p2p::Bytes wire) : wire_(std::move(wire)), open_(executor) {}
  asio::awaitable<p2p::Result<void>> write_all(p2p::ByteView) override { co_return p2p::Result<void>{}; }
  asio::awaitable<p2p::Result<void>> close_write() override { co_return p2p::Result<void>{}; }
  void reset() override {
    reset_ = true;
    open_.cancel();
  }

 protected:
  asio::awaitable<p2p::Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override {
    if (at_ == wire_.size() && !reset_) {
      open_.expires_at(asio::steady_timer::time_point::max());
      std::error_code ec;
      co_await open_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (reset_ || at_ == wire_.size()) co_return std::unexpected(p2p::make_error(p2p::ErrorKind::Closed, "end of input"));
    const std::size_t n = std::min(out.size(), wire_.size() - at_);
    std::memcpy(out.data(), wire_.data() + at_, n);
    at_ += n;
    co_return n;
  }

 private:
  p2p::Bytes wire_;
  std::size_t at_ = 0;
  bool reset_ = false;
  asio::steady_timer open_;
};

void frame(p2p::Bytes& wire, std::uint16_t flags, std::uint32_t id, p2p::ByteView body) {
  const auto head = p2p::yamux::encode({.type = p2p::yamux::Type::Data, .flags = flags, .stream_id = id,
                                        .length = static_cast<std::uint32_t>(body.size())});
  wire.insert(wire.end(), head.begin(), head.end());
  wire.insert(wire.end(), body.begin(), body.end());
}
}  // namespace

// Session frames from several peers over multiplexed streams, read as the node reads them: each
// stream admitted by a shared receive budget that gives it room as its frame grows. The input
// sets the budget's limits, then holds records (which stream, how many bytes, then the bytes or,
// for a long run, a filler) that go out on the streams, with a stream's end when asked. A frame
// read whole must be exactly the bytes its stream carried after the length it announced.
namespace {
int one_input(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  tolvane_net::LimitesRecepcion limites;
  limites.streams_por_peer = 1 + data[0] % 3;
  limites.bytes_por_peer = (1 + std::size_t{data[1]}) * 1024;
  limites.bytes_total = (1 + std::size_t{data[2]}) * 2048;

  std::array<p2p::Bytes, kStreams> sent;
  std::array<bool, kStreams> opened{};
  std::array<bool, kStreams> finished{};
  p2p::Bytes wire;
  for (std::size_t at = 3; at + 2 <= size && wire.size() < (1u << 21);) {
    const std::uint8_t sel = data[at];
    const std::size_t n = data[at + 1];
    at += 2;
    const std::size_t s = sel % kStreams;
    if (finished[s]) continue;
    p2p::Bytes body;
    if (sel & 0x80) {
      body.assign(n * 256, static_cast<std::uint8_t>(n));
    } else {
      const std::size_t take = std::min(n, size - at);
      body.assign(data + at, data + at + take);
      at += take;
    }
    std::uint16_t flags = opened[s] ? 0 : p2p::yamux::flag::Syn;
    opened[s] = true;
    if (sel & 0x40) {
      flags |= p2p::yamux::flag::Fin;
      finished[s] = true;
    }
    frame(wire, flags, static_cast<std::uint32_t>(2 * s + 1), body);
    sent[s].insert(sent[s].end(), body.begin(), body.end());
  }

  const auto leer = [&limites, &sent](std::shared_ptr<p2p::ProtocolStream> stream, Cupo::Entrada entrada,
                        std::size_t s) -> asio::awaitable<void> {
    const tolvane_net::Crecer crecer = [&entrada](std::size_t capacidad) { return entrada.crecer(capacidad); };
    auto marco = co_await tolvane_net::read_frame(*stream, limites.sin_progreso, crecer, limites.plazo);
    if (!marco) {
      stream->reset();
      co_return;
    }
    const p2p::Bytes& carried = sent[s];
    if (carried.size() < 4 + marco->size()) __builtin_trap();
    const std::size_t largo = std::size_t{carried[0]} << 24 | std::size_t{carried[1]} << 16 |
                              std::size_t{carried[2]} << 8 | carried[3];
    if (largo != marco->size() || largo > tolvane_net::kMaxMarco) __builtin_trap();
    if (!std::equal(marco->begin(), marco->end(), carried.begin() + 4)) __builtin_trap();
    (void)tolvane_net::SobreFirmado::desde_bytes(*marco);
  };
  asio::io_context io;
  const auto cupo = std::make_shared<Cupo>(limites);
  auto session = p2p::yamux::Session::create(std::make_unique<Feed>(io.get_executor(), std::move(wire)), false);
  session->start(io.get_executor());
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto inner = co_await session->accept()) {
          const std::size_t s = ((*inner)->id() - 1) / 2;
          if (s >= kStreams) __builtin_trap();
          const auto& peer = peers()[s % kPeers];
          auto stream = std::make_shared<p2p::ProtocolStream>(io.get_executor(), std::move(*inner), peer,
                                                              std::string(tolvane_net::kProtocoloSesion));
          auto entrada = Cupo::admitir(cupo, peer, [cortado = std::weak_ptr(stream)] {
            if (const auto st = cortado.lock()) st->reset();
          });
          if (!entrada) {
            stream->reset();
            continue;
          }
          asio::co_spawn(io, leer(stream, std::move(*entrada), s), asio::detached);
        }
      },
      asio::detached);
  for (int i = 0; i < 200000 && io.poll() > 0; ++i) {
  }
  session->close();
  for (int i = 0; i < 1000 && io.poll() > 0; ++i) {
  }
  return 0;
}
}  // namespace

// The coroutine lambdas above live in a C++ function: g++ gives those of an extern "C" function
// clashing symbols.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return one_input(data, size);
}
