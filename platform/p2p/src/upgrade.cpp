/*
 * Turns a raw connection into a multiplexed session with a known peer, under a time limit. upgrade
 * starts a watchdog on a timer and runs steps, which negotiates and sets up encryption, then
 * negotiates the multiplexer inside it. Both sides share a Watch and the stream itself, so the
 * watchdog can reset a connection that steps is still waiting on.
 */
#include "upgrade.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/multistream.hpp"
#include "platform/p2p/secure_channel.hpp"

namespace platform::p2p::detail {
namespace {
// Lets a watchdog cut the connection while the upgrade owns it.
class SharedStream final : public ByteStream {
 public:
  explicit SharedStream(std::shared_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
  asio::awaitable<Result<void>> write_all(ByteView data) override { co_return co_await inner_->write_all(data); }
  asio::awaitable<Result<void>> close_write() override { co_return co_await inner_->close_write(); }
  void reset() override { inner_->reset(); }

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override {
    co_return co_await inner_->read_some(out);
  }

 private:
  std::shared_ptr<ByteStream> inner_;
};

// done tells the watchdog that the steps have ended; fired tells upgrade that the watchdog cut the
// stream.
struct Watch {
  bool done = false;
  bool fired = false;
};

// The dialer proposes each protocol and the other side answers, so both ends must disagree on
// dialer or they would wait on each other's role.
asio::awaitable<Result<Upgraded>> steps(std::unique_ptr<ByteStream> raw, const Keypair& identity, bool dialer,
                                        std::optional<PeerId> expected) {
  const std::vector<std::string> noise{std::string(kNoiseProtocol)};
  const std::vector<std::string> muxer{std::string(yamux::kProtocol)};
  if (dialer) {
    auto chosen = co_await multistream::select(*raw, noise);
    if (!chosen) co_return std::unexpected(chosen.error());
  } else {
    std::function<bool(std::string_view)> accept = [](std::string_view p) { return p == kNoiseProtocol; };
    auto chosen = co_await multistream::negotiate(*raw, std::move(accept));
    if (!chosen) co_return std::unexpected(chosen.error());
  }
  auto secured = co_await secure(std::move(raw), identity, dialer, expected);
  if (!secured) co_return std::unexpected(secured.error());
  // Only borrowed here: secured keeps ownership until the session takes it, so a failed
  // negotiation destroys the channel on return.
  auto& channel = *secured->channel;
  if (dialer) {
    auto chosen = co_await multistream::select(channel, muxer);
    if (!chosen) co_return std::unexpected(chosen.error());
  } else {
    std::function<bool(std::string_view)> accept = [](std::string_view p) { return p == yamux::kProtocol; };
    auto chosen = co_await multistream::negotiate(channel, std::move(accept));
    if (!chosen) co_return std::unexpected(chosen.error());
  }
  // The dialer becomes the yamux client and opens odd stream ids. The session is idle until its
  // start is called.
  co_return Upgraded{yamux::Session::create(std::move(secured->channel), dialer), secured->remote};
}
}  // namespace

asio::awaitable<Result<Upgraded>> upgrade(std::unique_ptr<ByteStream> raw, const Keypair& identity, bool dialer,
                                          std::optional<PeerId> expected, std::chrono::milliseconds timeout) {
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<ByteStream> shared(std::move(raw));
  auto watch = std::make_shared<Watch>();
  auto timer = std::make_shared<asio::steady_timer>(executor, timeout);
  asio::co_spawn(
      executor,
      [timer, watch, weak = std::weak_ptr<ByteStream>(shared)]() -> asio::awaitable<void> {
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // The flag decides, not ec: the timer may have expired just before cancel, and the wait
        // then ends without an error.
        if (watch->done) co_return;
        if (auto stream = weak.lock()) {
          watch->fired = true;
          stream->reset();
        }
      },
      asio::detached);
  // From here SharedStream holds the only lasting reference; once it is destroyed, the watchdog's
  // weak pointer finds nothing to cut.
  auto result = co_await steps(std::make_unique<SharedStream>(std::move(shared)), identity, dialer, expected);
  watch->done = true;
  timer->cancel();
  // A cut stream fails with whatever error the interrupted step saw, so it is renamed to Timeout
  // here.
  if (!result && watch->fired)
    co_return std::unexpected(make_error(ErrorKind::Timeout, "connection set-up took longer than allowed"));
  co_return result;
}
}  // namespace platform::p2p::detail
