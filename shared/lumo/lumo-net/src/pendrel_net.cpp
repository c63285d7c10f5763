/*
 * Builds a node as a driver coroutine plus a handle that talks to it through channels. The handle
 * pushes commands into one channel, and the driver reports listener results through another. Most
 * calls are fire-and-forget; try_listen is the one that waits, first for a listener id on a
 * oneshot and then for that listener's event. Dropping the handle does not destroy the driver
 * directly, because the spawned coroutine owns it.
 */
#include "lumo_net/pendrel_net.hpp"

#include <cstdlib>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "driver.hpp"

namespace lumo_net {
namespace {
constexpr std::string_view kDriverGone = "la tarea del swarm ya no está viva";
}  // namespace

std::expected<std::shared_ptr<PendrelNet>, NodeError> PendrelNet::create(asio::any_io_executor runtime) {
  return with_keypair(std::move(runtime), platform::p2p::Keypair::generate());
}

std::expected<std::shared_ptr<PendrelNet>, NodeError> PendrelNet::with_keypair(asio::any_io_executor runtime,
                                                                              platform::p2p::Keypair keypair) {
  // Copied before the keypair is moved into the driver, so the handle and the driver each have
  // one.
  auto shared_key = std::make_shared<const platform::p2p::Keypair>(keypair);
  // The strand keeps the driver's handlers from running concurrently, even if several threads run
  // the executor.
  auto strand = asio::any_io_executor(asio::make_strand(runtime));
  auto [cmd_tx, cmd_rx] = platform::async::UnboundedChannel<Command>::make();
  auto [listen_tx, listen_rx] = platform::async::UnboundedChannel<ListenEvent>::make();
  auto driver = detail::make_driver(strand, std::move(keypair), std::move(listen_tx));
  // Must be taken here, because the next statement moves the driver into its coroutine.
  auto control = detail::stream_control(*driver);
  asio::co_spawn(strand, detail::run_driver(std::move(driver), std::move(cmd_rx)), asio::detached);
  return std::shared_ptr<PendrelNet>(
      new PendrelNet(std::move(shared_key), std::move(control), std::move(cmd_tx), std::move(listen_rx)));
}

// peer_id is computed from the keypair member, not the moved-from parameter, so the class must
// declare keypair before peer_id.
PendrelNet::PendrelNet(std::shared_ptr<const platform::p2p::Keypair> key, platform::p2p::StreamControl control,
                       platform::async::UnboundedChannel<Command>::Sender commands,
                       platform::async::UnboundedChannel<ListenEvent>::Receiver listen_events)
    : keypair(std::move(key)),
      peer_id(PeerId::from_public_key(keypair->public_key())),
      stream(std::move(control)),
      cmd_tx_(std::move(commands)),
      listen_rx_(std::move(listen_events)) {}

// The result is dropped on purpose: once the driver has gone, a command vanishes without an error.
// try_listen uses cmd_tx_ directly because it needs that result.
void PendrelNet::send(Command command) const { (void)cmd_tx_.send(std::move(command)); }
void PendrelNet::dial(const Multiaddr& address) const { send(command::Dial{address}); }
void PendrelNet::add_dht_peer(const PeerId& peer, const Multiaddr& address) const {
  send(command::AddDhtPeer{peer, address});
}
void PendrelNet::start_providing(std::span<const std::uint8_t> key) const {
  send(command::StartProviding{{key.begin(), key.end()}});
}
void PendrelNet::stop_providing(std::span<const std::uint8_t> key) const {
  send(command::StopProviding{{key.begin(), key.end()}});
}
void PendrelNet::block_peer(const PeerId& peer) const { send(command::BlockPeer{peer}); }
void PendrelNet::unblock_peer(const PeerId& peer) const { send(command::UnblockPeer{peer}); }
void PendrelNet::disconnect(const PeerId& peer) const { send(command::Disconnect{peer}); }

asio::awaitable<std::expected<Multiaddr, NodeError>> PendrelNet::try_listen(Multiaddr address) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(NodeError(node_error::Listen{address.to_string(), std::string(why)}));
  };
  // Held until return, since all listeners share one event receiver and a second caller could
  // otherwise consume the event this one waits for.
  auto guard = co_await listen_lock_.lock();
  auto [reply_tx, reply_rx] = platform::async::Oneshot<std::expected<ListenerId, std::string>>::make();
  if (!cmd_tx_.send(command::Listen{address, std::move(reply_tx)})) co_return fail(kDriverGone);
  auto reply = co_await reply_rx.receive();
  if (!reply) co_return fail(kDriverGone);
  if (!*reply) co_return fail(reply->error());
  const ListenerId id = **reply;
  for (;;) {
    auto event = co_await listen_rx_.receive();
    if (!event) co_return fail(kDriverGone);
    // An event of another listener is discarded, not queued again.
    if (event->listener != id) continue;
    if (auto* addr = std::get_if<Multiaddr>(&event->result)) co_return *addr;
    co_return fail(std::get<std::string>(event->result));
  }
}

void aislar_de_la_lan() { ::setenv("PENDREL_NO_MDNS", "1", 1); }
}  // namespace lumo_net
