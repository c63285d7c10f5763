#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/p2p/yamux.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::make_pipe;
using p2p_test::PipeEnd;
using p2p_test::run_until;

Bytes frame(yamux::Header h, ByteView body = {}) {
  const auto head = yamux::encode(h);
  Bytes out(head.begin(), head.end());
  append(out, body);
  return out;
}

// Reads every frame header (and skips bodies) the session sends to `raw`.
asio::awaitable<void> collect(PipeEnd& raw, std::vector<yamux::Header>& seen) {
  std::array<std::uint8_t, 12> head{};
  while (co_await raw.read_exact(head)) {
    auto h = yamux::decode(head);
    if (!h) co_return;
    seen.push_back(*h);
    if (h->type == yamux::Type::Data && h->length > 0) {
      Bytes body(h->length);
      const auto read = co_await raw.read_exact(body);
      if (!read) co_return;
    }
  }
}

// A client and a server session over one pipe, both started on `io`.
std::pair<std::shared_ptr<yamux::Session>, std::shared_ptr<yamux::Session>> started_pair(asio::io_context& io) {
  auto [a, b] = make_pipe();
  auto client = yamux::Session::create(std::move(a), true);
  auto server = yamux::Session::create(std::move(b), false);
  client->start(io.get_executor());
  server->start(io.get_executor());
  return {std::move(client), std::move(server)};
}

// Reads the next stream `server` accepts into `got`, `chunk` bytes a read at most, until `got`
// holds `total` bytes or the stream ends.
asio::awaitable<void> accept_and_read(yamux::Session& server, Bytes& got, std::size_t total,
                                      std::size_t chunk = 64 << 10) {
  auto s = co_await server.accept();
  if (!s) co_return;
  std::vector<std::uint8_t> buf(chunk);
  while (got.size() < total) {
    auto n = co_await (*s)->read_some(buf);
    if (!n) co_return;
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

TEST(YamuxFrame, header_layout_is_big_endian) {
  const auto bytes = yamux::encode({yamux::Type::WindowUpdate, yamux::flag::Syn | yamux::flag::Ack, 0x01020304, 0x0a0b0c0d});
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0, 1, 0, 3, 1, 2, 3, 4, 0x0a, 0x0b, 0x0c, 0x0d}));
  EXPECT_EQ(yamux::decode(bytes)->stream_id, 0x01020304u);
  EXPECT_EQ(yamux::decode(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error().kind, ErrorKind::Protocol);
  EXPECT_EQ(yamux::decode(Bytes{0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error().kind, ErrorKind::Protocol);
}

TEST(YamuxSession, a_megabyte_crosses_the_window_and_the_receiver_keeps_it_after_fin) {
  asio::io_context io;
  auto [client, server] = started_pair(io);
  Bytes big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  Bytes got;
  bool done = false;
  std::uint32_t id = 0;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = client->open();
    id = (*s)->id();
    {
      const auto awaited = co_await (*s)->write_all(big);
      EXPECT_TRUE(awaited.has_value());
    }
    {
      const auto awaited = co_await (*s)->flush();
      EXPECT_TRUE(awaited.has_value());
    }
  }, asio::detached);  // the stream is dropped right after: FIN
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = co_await server->accept();
    std::array<std::uint8_t, 1000> buf{};
    for (;;) {
      auto n = co_await (*s)->read_some(buf);
      if (!n) {
        EXPECT_EQ(n.error().kind, ErrorKind::Closed);
        break;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    done = true;
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return done; }));
  EXPECT_EQ(id % 2, 1u);
  EXPECT_EQ(got, big);
  client->close();
  run_until(io, [&] { return server->is_closed(); });
  EXPECT_TRUE(server->is_closed());
}

// Wide streams one after another take over the rings ended ones leave: each still reads back
// exactly what was written on it.
TEST(YamuxSession, streams_one_after_another_each_read_back_what_was_written_on_them) {
  asio::io_context io;
  auto [client, server] = started_pair(io);
  constexpr std::size_t kStreams = 4;
  const auto body = [](std::size_t n) {
    Bytes out((3 << 20) + 1000 * n);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * (2 * n + 1) % 241);
    return out;
  };
  std::size_t intact = 0, done = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (std::size_t n = 0; n < kStreams; ++n) {
          auto s = client->open();
          const Bytes sent = body(n);
          EXPECT_TRUE((co_await (*s)->write_all(sent)).has_value());
        }
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (std::size_t n = 0; n < kStreams; ++n) {
          Bytes got;
          co_await accept_and_read(*server, got, SIZE_MAX, 40000);
          intact += got == body(n);
          ++done;
        }
      },
      asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return done == kStreams; }));
  EXPECT_EQ(intact, kStreams);
  client->close();
}

// Large bodies go out from the writer's own buffer: once write_all returns, the buffer is the
// caller's again, and what it writes there later is never what the peer receives.
TEST(YamuxSession, a_buffer_written_is_the_callers_again_once_write_all_returns) {
  asio::io_context io;
  auto [client, server] = started_pair(io);
  // Small and large writes, one past what the writer takes ahead of the connection.
  constexpr std::size_t kSizes[] = {100, 300000, 40000, 1 << 20};
  constexpr std::size_t kTotal = 100 + 300000 + 40000 + (1 << 20);
  Bytes expected;
  bool written = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = client->open();
    for (const std::size_t size : kSizes) {
      Bytes buffer(size, static_cast<std::uint8_t>(size));
      append(expected, buffer);
      EXPECT_TRUE((co_await (*s)->write_all(buffer)).has_value());
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xee});
    }
    written = true;
  }, asio::detached);
  Bytes got;
  asio::co_spawn(io, accept_and_read(*server, got, kTotal), asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return written && got.size() == expected.size(); }));
  EXPECT_TRUE(got == expected);
  client->close();
}

// What a raw peer saw while sending as much as the window let it.
struct CreditRun {
  bool filled_first_window = false;  ///< it sent the whole initial window while nothing was read
  bool stalled = false;              ///< then it sent nothing more until the reader started
  bool delivered = false;            ///< the reader got every byte, in order
  bool session_open = false;         ///< the session was still open at the end
  std::uint64_t most_outstanding = 0;  ///< the most credit it held at once
  std::uint64_t largest_frame = 0;
};

// A raw peer sends as much as the window lets it, in frames of at most `frame_cap` bytes (none: each
// frame takes all the credit it has, as the protocol allows), with nothing read at first, then with a
// reader that keeps up.
CreditRun credit_run(std::uint64_t frame_cap) {
  CreditRun run;
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  constexpr std::size_t kTotal = 4 << 20;
  Bytes sent_bytes(kTotal);
  for (std::size_t i = 0; i < kTotal; ++i) sent_bytes[i] = static_cast<std::uint8_t>(i * 7 % 253);
  std::uint64_t granted = yamux::kInitialWindow, sent = 0;
  platform::async::Signal more;
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> {
    std::array<std::uint8_t, 12> head{};
    while (co_await r->read_exact(head)) {
      const auto h = yamux::decode(head);
      if (!h) co_return;
      if (h->type == yamux::Type::WindowUpdate && h->stream_id == 1) granted += h->length;
      run.most_outstanding = std::max(run.most_outstanding, granted - sent);
      more.notify();
    }
  }, asio::detached);
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> {
    while (sent < kTotal) {
      if (granted == sent) {
        co_await more.wait();
        continue;
      }
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>({frame_cap, granted - sent, kTotal - sent}));
      const std::uint16_t flags = sent == 0 ? yamux::flag::Syn : 0;
      const auto out = frame({yamux::Type::Data, flags, 1, n}, ByteView(sent_bytes).subspan(sent, n));
      sent += n;
      run.largest_frame = std::max<std::uint64_t>(run.largest_frame, n);
      if (!co_await r->write_all(out)) co_return;
    }
  }, asio::detached);
  run.filled_first_window = run_until(io, [&] { return sent == yamux::kInitialWindow; });
  run.stalled = run.filled_first_window && !run_until(io, [&] { return sent > yamux::kInitialWindow; }, 50);

  Bytes got;
  asio::co_spawn(io, accept_and_read(*server, got, kTotal), asio::detached);
  run.delivered = run_until(io, [&] { return got.size() == kTotal; }) && got == sent_bytes;
  run.session_open = !server->is_closed();
  server->close();
  return run;
}

TEST(YamuxSession, credit_stops_a_sender_the_reader_ignores_and_widens_for_one_that_keeps_up) {
  for (const std::uint64_t cap : {std::uint64_t{16 << 10}, std::uint64_t{UINT32_MAX}}) {
    SCOPED_TRACE(cap);
    const CreditRun run = credit_run(cap);
    EXPECT_TRUE(run.filled_first_window);
    EXPECT_TRUE(run.stalled) << "it must stall while nothing is read";
    EXPECT_TRUE(run.delivered);
    EXPECT_TRUE(run.session_open);
    EXPECT_GT(run.most_outstanding, yamux::kInitialWindow) << "the credit grows for a reader that keeps up";
    EXPECT_LE(run.most_outstanding, yamux::kMaxWindow);
    // A sender that may take all its credit in one frame does once the window has grown.
    if (cap > yamux::kMaxWindow) {
      EXPECT_GT(run.largest_frame, yamux::kInitialWindow);
    }
  }
}

// A stream's first read, however small, widens it at once: its sender need not fill the initial
// window and wait for half of it to be read before it may send more.
TEST(YamuxSession, a_stream_widens_at_its_first_read) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  const Bytes hello(100, 0x5a);
  std::vector<yamux::Header> seen;
  asio::co_spawn(
      io,
      [&, r = raw.get()]() -> asio::awaitable<void> {
        (void)co_await r->write_all(frame({yamux::Type::Data, yamux::flag::Syn, 1, 100}, hello));
        co_await collect(*r, seen);
      },
      asio::detached);
  Bytes got;
  asio::co_spawn(io, accept_and_read(*server, got, hello.size()), asio::detached);
  const auto credit = [&] {
    std::uint64_t granted = yamux::kInitialWindow - hello.size();
    for (const auto& h : seen)
      if (h.type == yamux::Type::WindowUpdate && h.stream_id == 1) granted += h.length;
    return granted;
  };
  EXPECT_TRUE(run_until(io, [&] { return credit() == yamux::kMaxWindow; })) << credit();
  EXPECT_EQ(got, hello);
  server->close();
}

// Many streams read at once widen only as far as the session's budget lets them all together; the
// budget comes back as streams end, and the next stream read widens as far as one stream may.
TEST(YamuxSession, wide_windows_stay_within_the_session_budget_and_come_back_when_streams_end) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  constexpr std::uint32_t kStreams = 16;
  const Bytes window(yamux::kInitialWindow, 0x5a);
  // What the updates granted each stream: with its initial window all sent, the credit the peer holds.
  std::map<std::uint32_t, std::uint64_t> outstanding;
  const auto total_outstanding = [&] {
    std::uint64_t sum = 0;
    for (const auto& [id, credit] : outstanding) sum += credit;
    return sum;
  };
  std::vector<yamux::Header> seen;
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> {
    Bytes input;
    for (std::uint32_t i = 0; i < kStreams; ++i)
      append(input, frame({yamux::Type::Data, yamux::flag::Syn, 2 * i + 1, yamux::kInitialWindow}, window));
    (void)co_await r->write_all(input);
    co_await collect(*r, seen);
  }, asio::detached);
  const auto credit_seen = [&] {
    outstanding.clear();
    for (const auto& h : seen)
      if (h.type == yamux::Type::WindowUpdate && h.length > 0) outstanding[h.stream_id] += h.length;
  };
  std::uint32_t drained = 0, ended = 0;
  const auto read_all = [&](std::unique_ptr<yamux::Stream> s) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buf(16 << 10);
    std::size_t got = 0;
    while (got < yamux::kInitialWindow) {
      auto n = co_await s->read_some(buf);
      if (!n) co_return;
      got += *n;
    }
    ++drained;
    while (co_await s->read_some(buf)) {
    }
    ++ended;
  };
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (std::uint32_t i = 0; i < kStreams; ++i)
      asio::co_spawn(io, read_all(std::move(*co_await server->accept())), asio::detached);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return drained == kStreams; }));
  run_until(io, [] { return false; }, 20);  // the last updates reach the peer
  credit_seen();
  EXPECT_GT(total_outstanding(), std::uint64_t{kStreams} * yamux::kInitialWindow) << "streams read widen";
  EXPECT_LE(total_outstanding(), std::uint64_t{kStreams} * yamux::kInitialWindow + yamux::kWideningBudget);
  for (const auto& [id, credit] : outstanding) EXPECT_LE(credit, yamux::kMaxWindow) << id;

  // Every stream ends; a fresh one read to its end widens as far as any stream may.
  Bytes input;
  for (std::uint32_t i = 0; i < kStreams; ++i)
    append(input, frame({yamux::Type::Data, yamux::flag::Fin, 2 * i + 1, 0}));
  const std::uint32_t fresh = 2 * kStreams + 1;
  append(input, frame({yamux::Type::Data, yamux::flag::Syn, fresh, yamux::kInitialWindow}, window));
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> {
    (void)co_await r->write_all(input);
    co_await read_all(std::move(*co_await server->accept()));
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return ended == kStreams && drained == kStreams + 1; }));
  run_until(io, [] { return false; }, 20);
  credit_seen();
  EXPECT_GT(outstanding[fresh], yamux::kMaxWindow - yamux::kInitialWindow)
      << "the ended streams gave their widening back";
  server->close();
}

// A frame lands in the stream's buffer as it arrives: a reader waiting meanwhile must see none of
// it until the whole frame is in.
TEST(YamuxSession, a_frame_half_arrived_is_not_readable) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  Bytes body(200);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i + 1);
  Bytes first = frame({yamux::Type::Data, yamux::flag::Syn, 1, 100}, ByteView(body).first(100));
  append(first, frame({yamux::Type::Data, 0, 1, 100}, ByteView(body).subspan(100, 50)));
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(first); }, asio::detached);
  Bytes got;
  asio::co_spawn(io, accept_and_read(*server, got, body.size(), 64), asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got.size() >= 100; }));
  EXPECT_FALSE(run_until(io, [&] { return got.size() > 100; }, 20));
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(ByteView(body).subspan(150)); }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got.size() == body.size(); }));
  EXPECT_EQ(got, body);
  server->close();
}

TEST(YamuxSession, answers_pings_refuses_peer_resets_and_tracks_streams) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  std::vector<yamux::Header> seen;
  Bytes input = frame({yamux::Type::Ping, yamux::flag::Syn, 0, 77});
  append(input, frame({yamux::Type::Data, yamux::flag::Syn, 1, 3}, as_bytes("abc")));
  append(input, frame({yamux::Type::Data, yamux::flag::Rst, 1, 0}));
  std::optional<Result<std::size_t>> read_after_reset;
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(input); co_await collect(*r, seen); }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = co_await server->accept();
    std::array<std::uint8_t, 3> buf{};
    (void)co_await (*s)->read_exact(buf);
    read_after_reset = co_await (*s)->read_some(buf);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return read_after_reset.has_value() && seen.size() >= 2; }));
  EXPECT_EQ(seen[0], (yamux::Header{yamux::Type::Ping, yamux::flag::Ack, 0, 77}));
  EXPECT_EQ(seen[1], (yamux::Header{yamux::Type::WindowUpdate, yamux::flag::Ack, 1, 0}));
  ASSERT_FALSE(read_after_reset->has_value());
  EXPECT_EQ(read_after_reset->error().kind, ErrorKind::Reset);
  EXPECT_EQ(server->stream_count(), 0u);
}

// A reader must tell a stream the peer finished from one cut short by the connection going away.
TEST(YamuxSession, a_stream_whose_connection_goes_away_before_fin_reads_as_reset) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  const Bytes input = frame({yamux::Type::Data, yamux::flag::Syn, 1, 3}, as_bytes("abc"));
  bool got_data = false;
  std::optional<Result<std::size_t>> read_after_close;
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(input); }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = co_await server->accept();
    if (!s) co_return;
    std::array<std::uint8_t, 3> buf{};
    got_data = (co_await (*s)->read_exact(buf)).has_value();
    read_after_close = co_await (*s)->read_some(buf);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got_data; }));
  raw->reset();
  ASSERT_TRUE(run_until(io, [&] { return read_after_close.has_value(); }));
  ASSERT_FALSE(read_after_close->has_value());
  EXPECT_EQ(read_after_close->error().kind, ErrorKind::Reset);
}

TEST(YamuxSession, protocol_violations_end_the_session_with_goaway) {
  const struct { std::string_view name; Bytes input; } cases[] = {
      {"bad version", Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"wrong parity", frame({yamux::Type::WindowUpdate, yamux::flag::Syn, 2, 0})},
      {"over the window", frame({yamux::Type::Data, yamux::flag::Syn, 1, yamux::kInitialWindow + 1})},
      {"over what is left of the window", [] {
         auto in = frame({yamux::Type::Data, yamux::flag::Syn, 1, 1}, Bytes{7});
         append(in, frame({yamux::Type::Data, 0, 1, yamux::kInitialWindow}));
         return in;
       }()},
      {"unknown stream over the widest window", frame({yamux::Type::Data, 0, 5, yamux::kMaxWindow + 1})},
      {"stream zero", frame({yamux::Type::Data, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto [a, raw] = make_pipe();
    auto server = yamux::Session::create(std::move(a), false);
    server->start(io.get_executor());
    std::vector<yamux::Header> seen;
    asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(c.input); co_await collect(*r, seen); }, asio::detached);
    ASSERT_TRUE(run_until(io, [&] { return server->is_closed(); }));
    run_until(io, [&] { return !seen.empty(); }, 200);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().type, yamux::Type::GoAway);
    EXPECT_EQ(seen.back().length, static_cast<std::uint32_t>(yamux::GoAwayCode::ProtocolError));
  }
}

TEST(YamuxSession, a_stream_flood_is_refused_then_disconnected) {
  asio::io_context io;
  auto [a, raw] = make_pipe();
  auto server = yamux::Session::create(std::move(a), false);
  server->start(io.get_executor());
  Bytes input;
  for (std::uint32_t i = 0; i < 2000; ++i) append(input, frame({yamux::Type::WindowUpdate, yamux::flag::Syn, 2 * i + 1, 0}));
  std::vector<yamux::Header> seen;
  asio::co_spawn(io, [&, r = raw.get()]() -> asio::awaitable<void> { (void)co_await r->write_all(input); co_await collect(*r, seen); }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return server->is_closed(); }));
  ASSERT_TRUE(run_until(io, [&] { return !seen.empty() && seen.back().type == yamux::Type::GoAway; }));
  std::size_t resets = 0, acks = 0;
  for (const auto& h : seen) {
    resets += (h.flags & yamux::flag::Rst) ? 1 : 0;
    acks += (h.flags & yamux::flag::Ack) ? 1 : 0;
  }
  EXPECT_EQ(acks, yamux::kMaxAckBacklog) << seen.size();
  EXPECT_GT(resets, 0u);
  ASSERT_TRUE(server->close_reason().has_value());
  EXPECT_EQ(server->close_reason()->kind, ErrorKind::Denied);
}

TEST(YamuxSession, empty_writes_and_writes_after_finish_fail) {
  asio::io_context io;
  auto [a, b] = make_pipe();
  auto client = yamux::Session::create(std::move(a), true);
  client->start(io.get_executor());
  std::optional<Result<void>> empty, after_fin;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto s = std::move(*client->open());
    empty = co_await s->write_all({});
    (void)co_await s->close_write();
    after_fin = co_await s->write_all(as_bytes("x"));
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return after_fin.has_value(); }));
  EXPECT_FALSE(empty->has_value());
  EXPECT_FALSE(after_fin->has_value());
  client->close();
}
// A waiting reader's buffer is filled straight from the connection. Whatever happens while a
// frame is half in, the reader keeps its buffer until the frame has stopped arriving, and then
// reads what arrived or the error.
TEST(YamuxSession, a_reader_keeps_its_buffer_until_a_frame_handed_to_it_is_in) {
  enum class MidFrame { LocalReset, SessionClosed };
  for (const auto mid : {MidFrame::LocalReset, MidFrame::SessionClosed}) {
    SCOPED_TRACE(mid == MidFrame::LocalReset ? "local reset" : "session closed");
    asio::io_context io;
    auto [a, raw] = make_pipe();
    auto server = yamux::Session::create(std::move(a), false);
    server->start(io.get_executor());
    Bytes body(3000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i % 253);
    std::unique_ptr<yamux::Stream> stream;
    std::vector<Result<Bytes>> reads;
    bool returned = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          stream = std::move(*co_await server->accept());
          for (;;) {
            auto buf = std::make_unique<std::uint8_t[]>(4096);  // freed at each return: ASan sees late writes
            auto n = co_await stream->read_some(std::span(buf.get(), 4096));
            returned = true;
            if (!n) {
              reads.push_back(std::unexpected(n.error()));
              co_return;
            }
            reads.push_back(Bytes(buf.get(), buf.get() + *n));
          }
        },
        asio::detached);
    const auto send = [&](Bytes bytes) {
      asio::co_spawn(
          io,
          [&, r = raw.get(), bytes = std::move(bytes)]() -> asio::awaitable<void> {
            (void)co_await r->write_all(bytes);
          },
          asio::detached);
    };
    send(frame({yamux::Type::WindowUpdate, yamux::flag::Syn, 1, 0}));
    run_until(
        io, [] { return false; }, 20);
    ASSERT_TRUE(stream);
    Bytes first_half = frame({yamux::Type::Data, 0, 1, static_cast<std::uint32_t>(body.size())});
    append(first_half, ByteView(body).first(1000));
    send(std::move(first_half));
    run_until(
        io, [] { return false; }, 20);
    if (mid == MidFrame::LocalReset) {
      stream->reset();
    } else {
      server->close();
    }
    run_until(
        io, [] { return false; }, 20);
    if (mid == MidFrame::LocalReset) {
      EXPECT_FALSE(returned) << "returned while its buffer was being filled";
    }
    send(Bytes(body.begin() + 1000, body.end()));
    ASSERT_TRUE(run_until(io, [&] { return !reads.empty() && !reads.back(); }));
    if (mid == MidFrame::LocalReset) {
      ASSERT_EQ(reads.size(), 2u);
      EXPECT_EQ(reads[0], body);
      EXPECT_EQ(reads[1].error().kind, ErrorKind::Reset);
    } else {
      EXPECT_EQ(reads.size(), 1u);
    }
    server->close();
    run_until(
        io, [] { return false; }, 5);
  }
}
}  // namespace
