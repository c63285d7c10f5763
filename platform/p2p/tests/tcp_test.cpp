#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/p2p/tcp.hpp"

namespace {
using namespace platform::p2p;

/// A TcpStream on `io` and the plain blocking socket at the other end of its connection.
struct Connected {
  std::unique_ptr<tcp::TcpStream> stream;
  asio::ip::tcp::socket peer;
};

Connected connect_pair(asio::io_context& io, asio::io_context& peer_io) {
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ip::tcp::socket peer(peer_io);
  peer.connect(acceptor.local_endpoint());
  auto stream = std::make_unique<tcp::TcpStream>(acceptor.accept());
  return Connected{std::move(stream), std::move(peer)};
}

// The reader is kept slower than the peer's writes, so the socket never runs dry and every read
// could complete at once: a timer on the same executor must still fire before the transfer ends.
TEST(TcpStream, a_connection_that_never_runs_dry_leaves_other_tasks_a_turn) {
  asio::io_context io(1), peer_io;
  auto [stream, peer] = connect_pair(io, peer_io);
  constexpr std::size_t kTotal = 48 << 20;
  std::thread writer([&, peer = std::move(peer)]() mutable {
    const std::vector<std::uint8_t> chunk(256 << 10, 0x3c);
    for (std::size_t sent = 0; sent < kTotal; sent += chunk.size()) asio::write(peer, asio::buffer(chunk));
    peer.shutdown(asio::ip::tcp::socket::shutdown_send);
  });

  std::size_t read = 0;
  std::optional<std::size_t> read_when_fired;
  std::uint64_t sum = 0;
  asio::steady_timer timer(io, std::chrono::milliseconds(1));
  timer.async_wait([&](std::error_code) { read_when_fired = read; });
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    std::vector<std::uint8_t> buf(64 << 10);
    for (;;) {
      auto n = co_await stream->read_some(buf);
      if (!n) break;
      for (std::size_t i = 0; i < *n; ++i) sum = sum * 31 + buf[i];
      read += *n;
    }
  }, asio::detached);
  io.run();
  writer.join();
  EXPECT_EQ(read, kTotal);
  ASSERT_TRUE(read_when_fired.has_value());
  EXPECT_LT(*read_when_fired, kTotal) << "the timer waited for the whole transfer";
  EXPECT_NE(sum, 0u);
}

// Writes far larger than the socket's buffers go through whole while the peer reads slowly.
TEST(TcpStream, a_write_past_the_socket_buffers_arrives_whole_and_in_order) {
  asio::io_context io(1), peer_io;
  auto [stream, peer] = connect_pair(io, peer_io);
  Bytes data(24 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
  Bytes got;
  std::thread reader([&, peer = std::move(peer)]() mutable {
    std::vector<std::uint8_t> buf(8 << 10);
    std::error_code ec;
    for (;;) {
      const std::size_t n = peer.read_some(asio::buffer(buf), ec);
      if (ec) break;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
  });
  std::optional<Result<void>> wrote;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    wrote = co_await stream->write_all(data);
    (void)co_await stream->close_write();
  }, asio::detached);
  io.run();
  reader.join();
  ASSERT_TRUE(wrote.has_value());
  EXPECT_TRUE(wrote->has_value());
  EXPECT_TRUE(got == data);
}
}  // namespace
