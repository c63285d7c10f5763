#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "lumo_net/behaviour.hpp"
#include "lumo_net/command.hpp"
#include "platform/async/unbounded_channel.hpp"
#include "platform/p2p/swarm.hpp"

namespace lumo_net::detail {
/// What the node is made of; owned by the driver task for the rest of the runtime.
struct NodeParts {
  std::unique_ptr<PendrelBehaviour> behaviour;
  std::shared_ptr<platform::p2p::Swarm> swarm;
};

/// Builds the behaviour and swarm on `strand`; events land in the driver's queues.
struct Driver;
std::shared_ptr<Driver> make_driver(asio::any_io_executor strand, platform::p2p::Keypair keypair,
                                    platform::async::UnboundedChannel<ListenEvent>::Sender listen_tx);
platform::p2p::StreamControl stream_control(const Driver& driver);

/// The driver task: takes one command or one swarm event per pass (at random when both wait) and
/// never returns.
asio::awaitable<void> run_driver(std::shared_ptr<Driver> driver,
                                 platform::async::UnboundedChannel<Command>::Receiver commands);
}  // namespace lumo_net::detail
