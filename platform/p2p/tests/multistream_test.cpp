/*
 * Runs both sides of the multistream protocol choice over a pipe. One coroutine per side is
 * spawned on a local io_context, select proposing and negotiate answering, and run_until drives
 * them until the awaited results are filled. Bad input and a failed choice are checked through the
 * Result, and the Decoder is also tested alone.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/p2p/multistream.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::make_pipe;
using p2p_test::run_until;

TEST(Multistream, listener_accepts_header_proposal_and_data_in_one_read) {
  asio::io_context io;
  auto [dialer, listener] = make_pipe();
  // Header, proposal and payload leave as one write, so the listener may read past the
  // negotiation; whatever it has read beyond that must still reach read_exact.
  Bytes burst = multistream::encode(multistream::kHeader);
  append(burst, multistream::encode("/tolvane/sesion/2.0.0"));
  append(burst, as_bytes("payload"));
  std::optional<Result<std::string>> chosen;
  std::string data;
  Bytes reply;
  // asio keeps the lambda until its coroutine ends, but the pipe end is a raw pointer and the
  // locals are references, so they must stay while io runs.
  asio::co_spawn(io, [&, d = dialer.get()]() -> asio::awaitable<void> { (void)co_await d->write_all(burst); }, asio::detached);
  asio::co_spawn(
      io,
      [&, l = listener.get()]() -> asio::awaitable<void> {
        chosen = co_await multistream::negotiate(*l, [](std::string_view p) { return p == "/tolvane/sesion/2.0.0"; });
        Bytes buf(7);
        const auto read = co_await l->read_exact(buf);
        if (read) data.assign(as_text(buf));
      },
      asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return !data.empty(); }));
  ASSERT_TRUE(chosen->has_value());
  EXPECT_EQ(**chosen, "/tolvane/sesion/2.0.0");
  EXPECT_EQ(data, "payload");
}

TEST(Multistream, dialer_falls_back_to_the_next_proposal_after_na) {
  asio::io_context io;
  auto [dialer, listener] = make_pipe();
  std::optional<Result<std::string>> got_d, got_l;
  // The listener takes only the second, so the dialer must carry on after one refusal and settle
  // before the third.
  const std::vector<std::string> proposals = {"/a/1", "/noise", "/yamux/1.0.0"};
  asio::co_spawn(io, [&, d = dialer.get()]() -> asio::awaitable<void> { got_d = co_await multistream::select(*d, proposals); }, asio::detached);
  asio::co_spawn(
      io,
      [&, l = listener.get()]() -> asio::awaitable<void> {
        got_l = co_await multistream::negotiate(*l, [](std::string_view p) { return p == "/noise"; });
      },
      asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got_d && got_l; }));
  ASSERT_TRUE(got_d->has_value());
  EXPECT_EQ(**got_d, "/noise");
  EXPECT_EQ(**got_l, "/noise");
}

TEST(Multistream, nothing_in_common_and_garbage_fail) {
  // 0x03 counts the three letters, where the last byte has to be a newline. ff 7f is a length of
  // 127 + 127 * 128 = 16383, and a length of 0 leaves no room for the newline.
  const struct { std::string_view name; Bytes input; } cases[] = {
      {"wrong header", multistream::encode("/multistream/2.0.0")},
      {"no newline", Bytes{0x03, 'a', 'b', 'c'}},
      {"overlong", Bytes{0xff, 0x7f}},
      {"zero length", Bytes{0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto [dialer, listener] = make_pipe();
    std::optional<Result<std::string>> got;
    asio::co_spawn(io, [&, d = dialer.get()]() -> asio::awaitable<void> { (void)co_await d->write_all(c.input); }, asio::detached);
    // Accepts every protocol, so a failure can only come from the bytes fed in.
    asio::co_spawn(
        io, [&, l = listener.get()]() -> asio::awaitable<void> { got = co_await multistream::negotiate(*l, [](auto) { return true; }); },
        asio::detached);
    ASSERT_TRUE(run_until(io, [&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());
  }
  asio::io_context io;
  auto [dialer, listener] = make_pipe();
  std::optional<Result<std::string>> got_d;
  const std::vector<std::string> proposals = {"/x/1"};
  asio::co_spawn(io, [&, d = dialer.get()]() -> asio::awaitable<void> { got_d = co_await multistream::select(*d, proposals); }, asio::detached);
  asio::co_spawn(io, [&, l = listener.get()]() -> asio::awaitable<void> { (void)co_await multistream::negotiate(*l, [](auto) { return false; }); }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got_d.has_value(); }));
  ASSERT_FALSE(got_d->has_value());
  EXPECT_EQ(got_d->error().kind, ErrorKind::Unsupported);
}

TEST(MultistreamDecoder, waits_for_whole_messages_fed_byte_by_byte) {
  const Bytes wire = multistream::encode("/yamux/1.0.0");
  multistream::Decoder d;
  // Holds the last byte back. Until it is fed, next() succeeds with an empty optional: more input
  // is needed, which is not an error.
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    d.feed(ByteView(wire).subspan(i, 1));
    auto m = d.next();
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());
  }
  d.feed(ByteView(wire).last(1));
  EXPECT_EQ(**d.next(), "/yamux/1.0.0");
  EXPECT_TRUE(d.rest().empty());
}
}  // namespace
