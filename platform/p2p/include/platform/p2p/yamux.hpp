#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/yamux_frame.hpp"

namespace platform::p2p::yamux {
class Session;

namespace detail {
/// Rings of the widest window that ended streams of a session left, for its next wide streams: a
/// fresh ring costs a page fault for each page it first fills.
struct RingPool {
  static constexpr std::size_t kKept = 2;
  std::vector<std::unique_ptr<std::uint8_t[]>> rings;
};

struct StreamState {
  explicit StreamState(std::shared_ptr<RingPool> p) : pool(std::move(p)) {}
  ~StreamState();
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;

  std::shared_ptr<RingPool> pool;
  std::uint32_t id = 0;
  // Received bytes not yet read: `unread` of them from ring[read_pos] on, wrapping round at
  // `capacity`; a frame being read from the connection lands right behind them. What is unread and
  // the frame arriving never exceed the window, and neither does the ring.
  std::unique_ptr<std::uint8_t[]> ring;
  std::size_t capacity = 0;
  std::size_t read_pos = 0;
  std::size_t unread = 0;
  // A reader finding nothing to read leaves its buffer in `waiting`: the next frame fills it
  // straight from the connection (`filling` while it does), and the reader takes `handed` bytes
  // from there before anything in the ring.
  std::span<std::uint8_t> waiting;
  std::size_t handed = 0;
  bool filling = false;
  std::uint32_t recv_window = kInitialWindow;  ///< credit the peer still has
  std::uint32_t window = kInitialWindow;       ///< the receive window granted so far
  std::uint32_t pending_credit = 0;            ///< consumed bytes not yet returned by a window update
  std::uint32_t send_window = kInitialWindow;
  bool local_fin = false;
  bool remote_fin = false;
  bool reset = false;
  bool dropped = false;  ///< the owner let go; late data is answered with RST
  platform::async::Signal readable;
  platform::async::Signal writable;
};
}  // namespace detail

/// One multiplexed stream. Used on its session's executor only.
class Stream final : public ByteStream {
 public:
  Stream(std::shared_ptr<Session> session, std::shared_ptr<detail::StreamState> state);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  asio::awaitable<Result<void>> write_all(ByteView data) override;
  /// Sends FIN: the peer reads what was written, then the end.
  asio::awaitable<Result<void>> close_write() override;
  void reset() override;
  /// Waits until everything written so far has gone to the underlying connection.
  asio::awaitable<Result<void>> flush();
  std::uint32_t id() const { return state_->id; }

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override;

 private:
  /// Queues `data` as frames, as the window lets it; `lent` becomes the last frame whose body was
  /// left in `data`, for the writer to seal from there.
  asio::awaitable<Result<void>> queue(ByteView data, std::uint64_t& lent);

  std::shared_ptr<Session> session_;
  std::shared_ptr<detail::StreamState> state_;
};

/// A Yamux session over a secured connection. Every member runs on the executor given at creation.
class Session : public std::enable_shared_from_this<Session> {
 public:
  /// `client` is the dialling side (odd stream ids).
  static std::shared_ptr<Session> create(std::unique_ptr<ByteStream> io, bool client);
  ~Session();

  /// Starts the reader and writer tasks on `executor`.
  void start(const asio::any_io_executor& executor);
  /// Opens an outbound stream (SYN is queued at once).
  [[nodiscard]] Result<std::unique_ptr<Stream>> open();
  /// The next inbound stream; nothing once the session is closed.
  asio::awaitable<std::optional<std::unique_ptr<Stream>>> accept();
  /// Sends GoAway with `code` and closes the connection.
  void close(GoAwayCode code = GoAwayCode::Normal);

  bool is_closed() const { return closed_; }
  /// Streams open in either direction.
  std::size_t stream_count() const { return streams_.size(); }
  /// Why the session ended, once it has.
  const std::optional<Error>& close_reason() const { return close_reason_; }
  /// Called (on the executor) whenever the number of streams changes and when the session closes.
  void on_change(std::function<void()> callback) { on_change_ = std::move(callback); }

 private:
  friend class Stream;
  Session(std::unique_ptr<ByteStream> io, bool client);
  asio::awaitable<void> read_loop();
  asio::awaitable<void> write_loop();
  asio::awaitable<Result<void>> handle(const Header& header);
  asio::awaitable<Result<void>> receive_into(detail::StreamState& state, std::uint32_t length);
  /// Reads and drops the body of a data frame nobody will read.
  asio::awaitable<Result<void>> discard(std::uint32_t length);
  /// Queues a frame; a body lent stays where it is until the writer has sent it.
  void enqueue(const Header& header, ByteView body = {}, bool lend = false);
  std::size_t queued_bytes() const { return out_.size() + lent_bytes_; }
  void fail(Error reason, std::optional<GoAwayCode> goaway);
  void remove_if_done(detail::StreamState& state);
  void remove(std::uint32_t id);
  void consumed(detail::StreamState& state, std::size_t n);
  void changed();
  asio::awaitable<void> wait_sent(std::uint64_t seq);

  std::unique_ptr<ByteStream> io_;
  bool client_;
  std::uint32_t next_id_;
  bool closed_ = false;
  bool writer_done_ = false;
  bool writing_ = false;
  std::optional<Error> close_reason_;
  std::unordered_map<std::uint32_t, std::shared_ptr<detail::StreamState>> streams_;
  std::deque<std::shared_ptr<detail::StreamState>> inbound_;
  platform::async::Signal inbound_ready_;
  Bytes incoming_;  // room for the bodies discard() drops
  // Frames not yet taken by the writer: encoded bytes in out_, and after out_[0, owned_end) of each
  // lent piece the body it lends.
  struct Lent {
    std::size_t owned_end;
    ByteView body;
  };
  Bytes out_;
  std::vector<Lent> lent_;
  std::size_t lent_bytes_ = 0;
  platform::async::Signal out_ready_;
  std::uint64_t queued_seq_ = 0;
  std::uint64_t sent_seq_ = 0;
  std::vector<std::pair<std::uint64_t, platform::async::Signal>> flush_waiters_;
  std::size_t refused_ = 0;
  std::size_t widened_ = 0;  // what the windows of the streams in streams_ exceed the initial one by
  std::shared_ptr<detail::RingPool> rings_ = std::make_shared<detail::RingPool>();
  std::function<void()> on_change_;
};
}  // namespace platform::p2p::yamux
