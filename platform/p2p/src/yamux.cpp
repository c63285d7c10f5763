#include "platform/p2p/yamux.hpp"

#include <algorithm>
#include <cstring>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace platform::p2p::yamux {
namespace {
Error protocol(std::string what) { return make_error(ErrorKind::Protocol, std::move(what)); }
// A peer whose new streams keep being refused past this count is disconnected.
constexpr std::size_t kMaxRefused = kMaxStreams;
// Bytes of encoded frames the writers may queue ahead of the connection.
constexpr std::size_t kMaxQueued = 256 * 1024;
// Bodies this large are sealed from the writer's own buffer, which write_all keeps until they are
// sent; smaller ones are copied, so that a short message does not wait for the connection.
constexpr std::size_t kLendFrom = 16 * 1024;
}  // namespace

// ---- Stream ----------------------------------------------------------------------------------

detail::StreamState::~StreamState() {
  if (capacity == kMaxWindow && pool->rings.size() < RingPool::kKept) pool->rings.push_back(std::move(ring));
}

Stream::Stream(std::shared_ptr<Session> session, std::shared_ptr<detail::StreamState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

Stream::~Stream() {
  auto& st = *state_;
  st.dropped = true;
  st.unread = 0;
  st.handed = 0;
  if (session_->closed_ || st.reset) return;
  if (!st.local_fin) {
    st.local_fin = true;
    session_->enqueue(Header{Type::Data, flag::Fin, st.id, 0});
  }
  // Whatever the peer still sends is not wanted: once it has finished too, forget the stream.
  session_->remove_if_done(st);
}

asio::awaitable<Result<void>> Stream::write_all(ByteView data) {
  if (data.empty()) co_return std::unexpected(make_error(ErrorKind::Protocol, "empty write"));
  std::uint64_t lent = 0;
  auto queued = co_await queue(data, lent);
  // Whatever happened meanwhile, the caller may reuse `data` only once the writer is done with it.
  if (lent > 0) {
    co_await session_->wait_sent(lent);
    if (queued && session_->sent_seq_ < lent)
      queued = std::unexpected(make_error(ErrorKind::Closed, "connection closed"));
  }
  co_return queued;
}

asio::awaitable<Result<void>> Stream::queue(ByteView data, std::uint64_t& lent) {
  auto& st = *state_;
  while (!data.empty()) {
    if (st.reset) co_return std::unexpected(make_error(ErrorKind::Reset, "stream reset"));
    if (session_->closed_) co_return std::unexpected(make_error(ErrorKind::Closed, "connection closed"));
    if (st.local_fin) co_return std::unexpected(make_error(ErrorKind::Closed, "stream already finished"));
    if (st.send_window == 0) {
      co_await st.writable.wait();
      continue;
    }
    // A wide window must not queue without bound: wait for the writer to take what is queued.
    if (session_->queued_bytes() >= kMaxQueued) {
      co_await session_->wait_sent(session_->sent_seq_ + 1);
      continue;
    }
    const std::size_t n = std::min<std::size_t>({data.size(), st.send_window, kMaxDataFrame});
    const bool lend = n >= kLendFrom;
    session_->enqueue(Header{Type::Data, 0, st.id, static_cast<std::uint32_t>(n)}, data.first(n), lend);
    if (lend) lent = session_->queued_seq_;
    st.send_window -= static_cast<std::uint32_t>(n);
    data = data.subspan(n);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Stream::close_write() {
  auto& st = *state_;
  if (st.reset) co_return std::unexpected(make_error(ErrorKind::Reset, "stream reset"));
  if (session_->closed_) co_return std::unexpected(make_error(ErrorKind::Closed, "connection closed"));
  if (!st.local_fin) {
    st.local_fin = true;
    session_->enqueue(Header{Type::Data, flag::Fin, st.id, 0});
    session_->remove_if_done(st);
  }
  co_return Result<void>{};
}

void Stream::reset() {
  auto& st = *state_;
  if (st.reset) return;
  st.reset = true;
  if (!session_->closed_) session_->enqueue(Header{Type::WindowUpdate, flag::Rst, st.id, 0});
  st.readable.notify();
  st.writable.notify();
  session_->remove(st.id);
}

asio::awaitable<Result<void>> Stream::flush() {
  co_await session_->wait_sent(session_->queued_seq_);
  if (state_->reset) co_return std::unexpected(make_error(ErrorKind::Reset, "stream reset"));
  if (session_->sent_seq_ < session_->queued_seq_ && session_->closed_)
    co_return std::unexpected(make_error(ErrorKind::Closed, "connection closed"));
  co_return Result<void>{};
}

asio::awaitable<Result<std::size_t>> Stream::do_read_some(std::span<std::uint8_t> out) {
  auto& st = *state_;
  for (;;) {
    if (st.handed > 0) {
      const std::size_t n = std::exchange(st.handed, 0);
      session_->consumed(st, n);
      co_return n;
    }
    // `out` is being filled from the connection: whatever happened meanwhile waits until that ends.
    if (st.filling) {
      co_await st.readable.wait();
      continue;
    }
    if (st.unread > 0) {
      const std::size_t n = std::min(out.size(), st.unread);
      const std::size_t first = std::min(n, st.capacity - st.read_pos);
      std::memcpy(out.data(), st.ring.get() + st.read_pos, first);
      std::memcpy(out.data() + first, st.ring.get(), n - first);
      st.read_pos = (st.read_pos + n) % st.capacity;
      st.unread -= n;
      session_->consumed(st, n);
      co_return n;
    }
    if (st.reset) co_return std::unexpected(make_error(ErrorKind::Reset, "stream reset by peer"));
    if (st.remote_fin) co_return std::unexpected(make_error(ErrorKind::Closed, "stream finished by peer"));
    // The connection went away before the peer finished: what was sent may be cut short.
    if (session_->closed_) co_return std::unexpected(make_error(ErrorKind::Reset, "connection closed"));
    st.waiting = out;
    co_await st.readable.wait();
    st.waiting = {};
  }
}

// ---- Session ---------------------------------------------------------------------------------

Session::Session(std::unique_ptr<ByteStream> io, bool client)
    : io_(std::move(io)), client_(client), next_id_(client ? 1 : 2) {}

Session::~Session() = default;

std::shared_ptr<Session> Session::create(std::unique_ptr<ByteStream> io, bool client) {
  return std::shared_ptr<Session>(new Session(std::move(io), client));
}

void Session::start(const asio::any_io_executor& executor) {
  asio::co_spawn(executor, [self = shared_from_this()] { return self->read_loop(); }, asio::detached);
  asio::co_spawn(executor, [self = shared_from_this()] { return self->write_loop(); }, asio::detached);
}

Result<std::unique_ptr<Stream>> Session::open() {
  if (closed_) return std::unexpected(make_error(ErrorKind::Closed, "connection closed"));
  if (streams_.size() >= kMaxStreams) return std::unexpected(make_error(ErrorKind::Denied, "too many streams"));
  if (next_id_ > 0xfffffffd) return std::unexpected(make_error(ErrorKind::Denied, "stream ids exhausted"));
  auto state = std::make_shared<detail::StreamState>(rings_);
  state->id = next_id_;
  next_id_ += 2;
  streams_.emplace(state->id, state);
  enqueue(Header{Type::WindowUpdate, flag::Syn, state->id, 0});
  changed();
  return std::make_unique<Stream>(shared_from_this(), std::move(state));
}

asio::awaitable<std::optional<std::unique_ptr<Stream>>> Session::accept() {
  auto self = shared_from_this();
  for (;;) {
    if (!inbound_.empty()) {
      auto state = std::move(inbound_.front());
      inbound_.pop_front();
      co_return std::make_unique<Stream>(self, std::move(state));
    }
    if (closed_) co_return std::nullopt;
    co_await inbound_ready_.wait();
  }
}

void Session::close(GoAwayCode code) {
  fail(make_error(ErrorKind::Closed, "connection closed locally"), code);
}

void Session::enqueue(const Header& header, ByteView body, bool lend) {
  const auto head = encode(header);
  out_.insert(out_.end(), head.begin(), head.end());
  if (lend) {
    lent_.push_back(Lent{out_.size(), body});
    lent_bytes_ += body.size();
  } else {
    out_.insert(out_.end(), body.begin(), body.end());
  }
  ++queued_seq_;
  out_ready_.notify();
}

void Session::fail(Error reason, std::optional<GoAwayCode> goaway) {
  if (closed_) return;
  if (goaway) enqueue(Header{Type::GoAway, 0, 0, static_cast<std::uint32_t>(*goaway)});
  closed_ = true;
  close_reason_ = std::move(reason);
  for (auto& [id, st] : streams_) {
    st->readable.notify();
    st->writable.notify();
  }
  streams_.clear();
  widened_ = 0;
  inbound_.clear();
  inbound_ready_.notify();
  out_ready_.notify();
  // A writer stuck on a peer that does not read would never deliver the GoAway: cut at once then.
  if (!goaway || writer_done_ || writing_) io_->reset();
  changed();
}

void Session::remove_if_done(detail::StreamState& st) {
  // A dropped stream stays until the peer finishes, so that late data can be refused.
  if (!st.local_fin || !st.remote_fin) return;
  if (st.dropped || (st.unread == 0 && st.handed == 0)) remove(st.id);
}

void Session::remove(std::uint32_t id) {
  const auto it = streams_.find(id);
  if (it == streams_.end()) return;
  widened_ -= it->second->window - kInitialWindow;
  streams_.erase(it);
  changed();
}

void Session::consumed(detail::StreamState& st, std::size_t n) {
  st.pending_credit += static_cast<std::uint32_t>(n);
  // Credit goes back once half the window is read, while the sender still holds the other half. A
  // stream that is read widens at its first read to the widest window the session can still
  // afford, so that its sender is not held to the initial window while the stream starts.
  const auto widen =
      static_cast<std::uint32_t>(std::min<std::size_t>(kMaxWindow - st.window, kWideningBudget - widened_));
  if ((widen > 0 || st.pending_credit >= st.window / 2) && !st.remote_fin && !st.reset && !closed_) {
    st.window += widen;
    widened_ += widen;
    const std::uint32_t grant = st.pending_credit + widen;
    enqueue(Header{Type::WindowUpdate, 0, st.id, grant});
    st.recv_window += grant;
    st.pending_credit = 0;
  }
  remove_if_done(st);
}

void Session::changed() {
  if (on_change_) on_change_();
}

asio::awaitable<void> Session::wait_sent(std::uint64_t seq) {
  auto self = shared_from_this();
  while (sent_seq_ < seq && !writer_done_) {
    platform::async::Signal signal;
    flush_waiters_.emplace_back(seq, signal);
    co_await signal.wait();
  }
}

asio::awaitable<void> Session::write_loop() {
  auto self = shared_from_this();
  // Everything queued goes in one write; frames queued meanwhile wait in the other buffers.
  Bytes batch;
  std::vector<Lent> batch_lent;
  std::vector<ByteView> parts;
  for (;;) {
    if (out_.empty()) {
      if (closed_) break;
      co_await out_ready_.wait();
      continue;
    }
    batch.clear();
    batch_lent.clear();
    std::swap(batch, out_);
    std::swap(batch_lent, lent_);
    lent_bytes_ = 0;
    parts.clear();
    std::size_t owned = 0;
    for (const Lent& l : batch_lent) {
      parts.push_back(ByteView(batch).subspan(owned, l.owned_end - owned));
      parts.push_back(l.body);
      owned = l.owned_end;
    }
    parts.push_back(ByteView(batch).subspan(owned));
    const std::uint64_t taken = queued_seq_;
    writing_ = true;
    auto ok = co_await io_->write_parts(parts);
    writing_ = false;
    sent_seq_ = taken;
    std::erase_if(flush_waiters_, [&](auto& w) {
      if (w.first > sent_seq_) return false;
      w.second.notify();
      return true;
    });
    if (!ok) {
      fail(ok.error(), std::nullopt);
      break;
    }
  }
  writer_done_ = true;
  out_.clear();
  lent_.clear();
  lent_bytes_ = 0;
  for (auto& w : flush_waiters_) w.second.notify();
  flush_waiters_.clear();
  io_->reset();
}

asio::awaitable<void> Session::read_loop() {
  auto self = shared_from_this();
  std::array<std::uint8_t, kHeaderSize> head{};
  while (!closed_) {
    if (auto ok = co_await io_->read_exact(head); !ok) {
      fail(ok.error(), std::nullopt);
      break;
    }
    if (closed_) break;
    auto header = decode(head);
    if (!header) {
      fail(header.error(), GoAwayCode::ProtocolError);
      break;
    }
    if (auto ok = co_await handle(*header); !ok) {
      fail(ok.error(), GoAwayCode::ProtocolError);
      break;
    }
  }
}

asio::awaitable<Result<void>> Session::receive_into(detail::StreamState& st, std::uint32_t frame) {
  // A reader waiting on an empty stream takes the frame's first bytes into its own buffer: one copy
  // fewer than through the ring.
  std::size_t length = frame;
  if (st.unread == 0 && st.handed == 0 && !st.waiting.empty()) {
    const auto into = st.waiting.first(std::min(st.waiting.size(), length));
    st.waiting = {};
    st.filling = true;
    auto ok = co_await io_->read_exact(into);
    st.filling = false;
    if (ok) st.handed = into.size();
    st.readable.notify();
    if (!ok) co_return ok;
    length -= into.size();
    if (length == 0) co_return Result<void>{};
  }
  // The ring doubles as it fills, never past the window the frame came within, and only between
  // frames: what is unread moves to its front.
  const std::size_t need = st.unread + length;
  if (need > st.capacity) {
    const std::size_t size = std::min(std::max(need, 2 * st.capacity), std::max<std::size_t>(need, st.window));
    auto& kept = rings_->rings;
    const bool reuse = st.window == kMaxWindow && !kept.empty();
    auto ring = reuse ? std::move(kept.back()) : std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (reuse) kept.pop_back();
    const std::size_t first = std::min(st.unread, st.capacity - st.read_pos);
    if (first > 0) std::memcpy(ring.get(), st.ring.get() + st.read_pos, first);
    if (st.unread > first) std::memcpy(ring.get() + first, st.ring.get(), st.unread - first);
    st.ring = std::move(ring);
    st.capacity = reuse ? kMaxWindow : size;
    st.read_pos = 0;
  }
  // The reader runs while the frame arrives; it sees the bytes once they are all in.
  const std::size_t at = (st.read_pos + st.unread) % st.capacity;
  const std::size_t first = std::min<std::size_t>(length, st.capacity - at);
  auto ok = co_await io_->read_exact(std::span(st.ring.get() + at, first));
  if (ok && first < length) ok = co_await io_->read_exact(std::span(st.ring.get(), length - first));
  if (!ok) co_return ok;
  if (!st.dropped) st.unread += length;
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Session::discard(std::uint32_t length) {
  constexpr std::size_t kChunk = 64 * 1024;
  if (incoming_.size() < std::min<std::size_t>(length, kChunk)) incoming_.resize(std::min<std::size_t>(length, kChunk));
  while (length > 0) {
    const auto n = std::min<std::size_t>(length, incoming_.size());
    if (auto ok = co_await io_->read_exact(std::span(incoming_).first(n)); !ok) co_return ok;
    length -= static_cast<std::uint32_t>(n);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Session::handle(const Header& h) {
  switch (h.type) {
    case Type::Ping:
      if (h.flags & flag::Syn) enqueue(Header{Type::Ping, flag::Ack, 0, h.length});
      co_return Result<void>{};
    case Type::GoAway:
      fail(make_error(ErrorKind::Closed, "peer went away (code " + std::to_string(h.length) + ")"), std::nullopt);
      co_return Result<void>{};
    case Type::Data:
    case Type::WindowUpdate: break;
  }
  if (h.stream_id == 0) co_return std::unexpected(protocol("stream frame on stream 0"));

  std::shared_ptr<detail::StreamState> st;
  bool refuse = false;
  if (h.flags & flag::Syn) {
    const bool remote_parity = (h.stream_id % 2 == 1) != client_;
    if (!remote_parity) co_return std::unexpected(protocol("stream id of the wrong parity"));
    if (streams_.contains(h.stream_id)) co_return std::unexpected(protocol("stream id reused"));
    if (streams_.size() >= kMaxStreams || inbound_.size() >= kMaxAckBacklog) {
      refuse = true;
      if (++refused_ > kMaxRefused) co_return std::unexpected(make_error(ErrorKind::Denied, "stream flood"));
      enqueue(Header{Type::WindowUpdate, flag::Rst, h.stream_id, 0});
    } else {
      st = std::make_shared<detail::StreamState>(rings_);
      st->id = h.stream_id;
      streams_.emplace(st->id, st);
      enqueue(Header{Type::WindowUpdate, flag::Ack, st->id, 0});
      inbound_.push_back(st);
      inbound_ready_.notify();
      changed();
    }
  } else if (auto it = streams_.find(h.stream_id); it != streams_.end()) {
    st = it->second;
  }

  if (h.type == Type::Data && h.length > 0) {
    if (st && !st->dropped && !st->remote_fin) {
      if (h.length > st->recv_window) co_return std::unexpected(protocol("peer overran the receive window"));
      if (auto ok = co_await receive_into(*st, h.length); !ok) co_return ok;
      st->recv_window -= h.length;
      st->readable.notify();
      // A reader handed a frame gets to take it, and to wait for the next one, before that is read.
      if (st->handed > 0) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    } else {
      // A stream gone from the table may still receive what its last window allowed, never more.
      if (h.length > (st ? st->recv_window : kMaxWindow)) co_return std::unexpected(protocol("data frame over the window"));
      if (auto ok = co_await discard(h.length); !ok) co_return ok;
      if (st && st->dropped && !closed_) {
        st->reset = true;
        enqueue(Header{Type::WindowUpdate, flag::Rst, st->id, 0});
        remove(st->id);
        co_return Result<void>{};
      }
    }
  }
  if (!st || refuse || closed_) co_return Result<void>{};
  if (h.type == Type::WindowUpdate && h.length > 0) {
    st->send_window = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(st->send_window) + h.length, UINT32_MAX));
    st->writable.notify();
  }
  if (h.flags & flag::Rst) {
    st->reset = true;
    st->readable.notify();
    st->writable.notify();
    remove(st->id);
    co_return Result<void>{};
  }
  if (h.flags & flag::Fin) {
    st->remote_fin = true;
    st->readable.notify();
    remove_if_done(*st);
  }
  co_return Result<void>{};
}
}  // namespace platform::p2p::yamux
