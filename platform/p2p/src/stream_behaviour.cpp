/*
 * Lets code outside the swarm's strand open streams and accept incoming ones by protocol name. A
 * handle reaches the behaviour through a weakly held shared block and hops onto the strand before
 * touching the swarm or the registry, so the registry needs no lock. Accepting a protocol puts the
 * sending end of a channel in the registry, and inbound streams for that name are pushed into it.
 * attach must run before control, since an earlier handle has no block to lock and reports that
 * the node is gone.
 */
#include "platform/p2p/stream_behaviour.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
namespace {
Error gone() { return make_error(ErrorKind::Closed, "the node is gone"); }
}  // namespace

void StreamBehaviour::attach(const std::shared_ptr<Swarm>& swarm) {
  shared_ = std::make_shared<StreamControl::Shared>(StreamControl::Shared{swarm->executor(), swarm, this, alive_});
}

StreamControl StreamBehaviour::control() const { return StreamControl(shared_); }

std::vector<std::string> StreamBehaviour::protocols() const {
  std::vector<std::string> out;
  for (const auto& [protocol, sender] : registry_)
    if (sender.is_open()) out.push_back(protocol);
  return out;
}

// A name has one acceptor at a time. An entry whose receiver was dropped does not block the name
// and is replaced here.
Result<IncomingStreams> StreamBehaviour::register_protocol(const std::string& protocol) {
  if (auto it = registry_.find(protocol); it != registry_.end()) {
    if (it->second.is_open()) return std::unexpected(make_error(ErrorKind::Denied, std::string(kAlreadyRegistered)));
    registry_.erase(it);
  }
  auto [tx, rx] = platform::async::UnboundedChannel<IncomingStream>::make();
  registry_.emplace(protocol, std::move(tx));
  if (changed_) changed_();
  return std::move(rx);
}

void StreamBehaviour::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                                 std::unique_ptr<yamux::Stream> stream) {
  const auto it = registry_.find(protocol);
  if (it == registry_.end()) {
    stream->reset();
    return;
  }
  IncomingStream incoming{connection.peer,
                          std::make_unique<ProtocolStream>(swarm.executor(), std::move(stream), connection.peer, protocol)};
  if (!it->second.send(std::move(incoming))) {
    // Nobody accepts any more; the dropped handle releases the stream on the strand.
    registry_.erase(it);
    if (changed_) changed_();
  }
}

asio::awaitable<Result<std::unique_ptr<ProtocolStream>>> StreamControl::open_stream(PeerId peer,
                                                                                    std::string protocol) const {
  // Holding the block for the whole call keeps the strand and the raw pointer given to the lambda
  // valid; peer and protocol live in this frame, which stays suspended until the lambda finishes.
  const auto keep = shared_.lock();
  if (!keep) co_return std::unexpected(gone());
  auto op = asio::co_spawn(
      keep->strand,
      [shared = keep.get(), peer = &peer, protocol = &protocol]() -> asio::awaitable<Result<std::unique_ptr<ProtocolStream>>> {
        auto swarm = shared->swarm.lock();
        // The swarm and the behaviour can go away separately, so both are checked, and on the
        // strand.
        if (!swarm || shared->alive.expired()) co_return std::unexpected(gone());
        const std::vector<std::string> wanted{*protocol};
        auto stream = co_await swarm->open_stream(*peer, wanted);
        if (!stream) co_return std::unexpected(stream.error());
        co_return std::make_unique<ProtocolStream>(shared->strand, std::move(*stream), *peer, *protocol);
      },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<Result<IncomingStreams>> StreamControl::accept(std::string protocol) const {
  const auto keep = shared_.lock();
  if (!keep) co_return std::unexpected(gone());
  auto op = asio::co_spawn(
      keep->strand,
      // co_spawn needs a default-constructible result.
      [shared = keep.get(), protocol = &protocol]() -> asio::awaitable<std::optional<Result<IncomingStreams>>> {
        if (shared->alive.expired()) co_return Result<IncomingStreams>(std::unexpected(gone()));
        co_return shared->member->register_protocol(*protocol);
      },
      asio::use_awaitable);
  auto result = co_await std::move(op);
  co_return std::move(*result);
}
}  // namespace platform::p2p
