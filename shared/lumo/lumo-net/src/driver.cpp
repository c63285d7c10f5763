/*
 * Runs a node as one loop over two queues. Commands from the handle and events from the swarm and
 * the behaviour are appended to deques in Driver, each append notifies the wake signal, and
 * run_driver takes items out singly and passes them to the matching handle overload. Replies to
 * DHT queries wait in maps keyed by query id until the last progress report arrives. The shared
 * state has no lock, so code that touches it has to run on the strand. Call make_driver first,
 * since the loop relies on the behaviour and swarm it sets up.
 */
#include "driver.hpp"

#include <algorithm>
#include <deque>
#include <random>
#include <unordered_map>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "lumo_net/diagnostics.hpp"
#include "platform/async/signal.hpp"

namespace lumo_net::detail {
namespace p2p = platform::p2p;

using DriverEvent = std::variant<p2p::SwarmEvent, PendrelBehaviourEvent>;

// Holds what the loop, the command forwarder and the callbacks share. The swarm is declared after
// the behaviour so that its reference is released first, as it was given raw pointers to the
// behaviour's members.
struct Driver {
  asio::any_io_executor strand;
  // Optional only because Driver is default-constructed before the sender is moved in; the event
  // handler dereferences it without a check.
  std::optional<platform::async::UnboundedChannel<ListenEvent>::Sender> listen_tx;
  std::unique_ptr<PendrelBehaviour> behaviour;
  std::shared_ptr<p2p::Swarm> swarm;
  std::deque<Command> commands;
  std::deque<DriverEvent> events;
  bool commands_closed = false;
  platform::async::Signal wake;
  // Keyed by connection rather than peer, so two connections with the same peer are two entries.
  std::unordered_map<p2p::ConnectionId, Conexion> connections;
  std::unordered_map<p2p::kad::QueryId, platform::async::Oneshot<std::vector<DiscoveredPeer>>::Sender> closest_replies;
  // Providers can arrive over several reports, so they are gathered here until the query ends and
  // are then sent as one reply.
  struct ProviderQuery {
    std::vector<PeerId> found;
    platform::async::Oneshot<std::vector<PeerId>>::Sender reply;
  };
  std::unordered_map<p2p::kad::QueryId, ProviderQuery> provider_queries;
  std::mt19937 rng{std::random_device{}()};

  // The swarm is shared and may outlive this object, so releasing the pointer is not enough; it is
  // shut down while the behaviour it points into still exists.
  ~Driver() {
    if (swarm) swarm->shutdown();
  }
};

namespace {
std::string optional_peer(const std::optional<PeerId>& peer) {
  return peer ? fmt::format("Some({})", *peer) : std::string("None");
}

// Takes the command by mutable reference because keys and reply senders are moved out of it, so a
// command can be handled only once.
void handle(Driver& d, Command& cmd) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Dial>) {
          // Reports only a refusal at the call itself; a dial that fails later arrives as
          // OutgoingConnectionError.
          if (auto ok = d.swarm->dial(c.addr); !ok)
            diagnostics::debug_line(fmt::format("pendrel: no pude dializar {}: {}", c.addr, ok.error()));
        } else if constexpr (std::is_same_v<C, command::Listen>) {
          auto id = d.swarm->listen(c.addr);
          if (id) {
            c.reply.send(*id);
          } else if (id.error().kind == p2p::ErrorKind::Unsupported) {
            c.reply.send(std::unexpected(fmt::format("el transporte no atiende {}", c.addr)));
          } else {
            c.reply.send(std::unexpected(p2p::to_string(id.error())));
          }
        } else if constexpr (std::is_same_v<C, command::AddDhtPeer>) {
          (void)d.behaviour->kad.add_address(c.peer, c.addr);
        } else if constexpr (std::is_same_v<C, command::ClosestPeers>) {
          // Storing the reply after starting the query loses nothing: progress is only queued by
          // the callback, so it is handled on a later pass, when the entry exists.
          d.closest_replies.insert_or_assign(d.behaviour->kad.get_closest_peers(*d.swarm, c.peer), std::move(c.reply));
        } else if constexpr (std::is_same_v<C, command::StartProviding>) {
          (void)d.behaviour->kad.start_providing(*d.swarm, std::move(c.key));
        } else if constexpr (std::is_same_v<C, command::StopProviding>) {
          d.behaviour->kad.stop_providing(c.key);
        } else if constexpr (std::is_same_v<C, command::GetProviders>) {
          const auto id = d.behaviour->kad.get_providers(*d.swarm, std::move(c.key));
          d.provider_queries.insert_or_assign(id, Driver::ProviderQuery{{}, std::move(c.reply)});
        } else if constexpr (std::is_same_v<C, command::PeerAddresses>) {
          // A peer that is not in the routing table gets an empty list rather than an error.
          const auto* entry = d.behaviour->kad.routing_table().find(c.peer);
          c.reply.send(entry ? entry->addrs : std::vector<Multiaddr>{});
        } else if constexpr (std::is_same_v<C, command::Connections>) {
          std::vector<Conexion> out;
          // The map is unordered, so callers can't rely on the order of the list.
          for (const auto& [id, conexion] : d.connections) out.push_back(conexion);
          c.reply.send(std::move(out));
        } else if constexpr (std::is_same_v<C, command::BlockPeer>) {
          d.behaviour->block_list.block(*d.swarm, c.peer);
        } else if constexpr (std::is_same_v<C, command::UnblockPeer>) {
          d.behaviour->block_list.unblock(c.peer);
        } else if constexpr (std::is_same_v<C, command::Disconnect>) {
          // The connections map is left alone here. Entries go when ConnectionClosed is handled,
          // so a Connections command taken before that still lists them.
          d.swarm->disconnect(c.peer);
        }
      },
      cmd);
}

void handle(Driver& d, const p2p::SwarmEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, p2p::swarm_event::ConnectionEstablished>) {
          const auto& c = e.connection;
          d.connections.insert_or_assign(c.id, Conexion{c.peer, c.remote_address, Camino::de_addr(c.remote_address)});
        } else if constexpr (std::is_same_v<E, p2p::swarm_event::ConnectionClosed>) {
          d.connections.erase(e.connection.id);
        } else if constexpr (std::is_same_v<E, p2p::swarm_event::OutgoingConnectionError>) {
          diagnostics::debug_line(fmt::format("pendrel: conexión saliente falló ({}): {}", optional_peer(e.peer), e.error));
        } else if constexpr (std::is_same_v<E, p2p::swarm_event::NewListenAddr>) {
          d.listen_tx->send(ListenEvent{e.listener, e.address});
        } else if constexpr (std::is_same_v<E, p2p::swarm_event::ListenerClosed>) {
          // Only a listener that closed with an error is reported; a close without one sends
          // nothing.
          if (e.error) d.listen_tx->send(ListenEvent{e.listener, p2p::to_string(*e.error)});
        }
      },
      event);
}

// Matches DHT progress to the caller waiting on its query id. Results of other kinds, such as
// those of StartProviding, match no branch and are ignored.
void handle_query(Driver& d, p2p::kad::QueryProgress& progress) {
  namespace result = p2p::kad::result;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, result::ClosestPeersOk> || std::is_same_v<R, result::ClosestPeersTimeout>) {
          // Peers in earlier reports are not collected, so the reply holds just what the last
          // report carries.
          if (!progress.last) return;
          // Extracting removes the entry and takes over its sender in one step, so the reply can't
          // be sent twice. The node is empty when no command is waiting for this id.
          auto node = d.closest_replies.extract(progress.id);
          if (node.empty()) return;
          std::vector<DiscoveredPeer> found;
          if constexpr (std::is_same_v<R, result::ClosestPeersOk>)
            for (auto& p : r.peers) found.push_back(DiscoveredPeer{std::move(p.id), std::move(p.addrs)});
          // After a timeout the list is still empty, and it is sent anyway so that the caller does
          // not wait on.
          node.mapped().send(std::move(found));
        } else if constexpr (std::is_same_v<R, result::FoundProviders> ||
                             std::is_same_v<R, result::FinishedWithNoAdditionalRecord> ||
                             std::is_same_v<R, result::ProvidersTimeout>) {
          const auto it = d.provider_queries.find(progress.id);
          if (it == d.provider_queries.end()) return;
          // Repeats are dropped and first-seen order is kept: reports of {A, B} and then {B, C}
          // give A, B, C. This runs before the test for the last report, so providers in the final
          // one count too.
          if constexpr (std::is_same_v<R, result::FoundProviders>)
            for (auto& p : r.providers)
              if (std::find(it->second.found.begin(), it->second.found.end(), p) == it->second.found.end())
                it->second.found.push_back(std::move(p));
          if (!progress.last) return;
          // A timeout also ends here, and the caller then receives whatever was found up to that
          // point.
          it->second.reply.send(std::move(it->second.found));
          d.provider_queries.erase(it);
        }
      },
      progress.result);
}

// Acts on the behaviour events that change the node's state or need a line printed. Stream, Relay
// and RelayClient events match no branch and are dropped.
void handle(Driver& d, PendrelBehaviourEvent& event) {
  if (auto* kad = std::get_if<behaviour_event::Kad>(&event)) {
    handle_query(d, kad->event);
  } else if (auto* id = std::get_if<behaviour_event::Identify>(&event)) {
    // Announced addresses enter the routing table as they are, in the announced order.
    if (const auto* r = std::get_if<p2p::identify_event::Received>(&id->event))
      for (const auto& a : r->info.listen_addrs) (void)d.behaviour->kad.add_address(r->peer, a);
  } else if (auto* punch = std::get_if<behaviour_event::Dcutr>(&event)) {
    diagnostics::hole_punch_line(punch->event);
  } else if (auto* autonat = std::get_if<behaviour_event::Autonat>(&event)) {
    // Only a change to public reachability matters: that address is confirmed as external.
    if (const auto* c = std::get_if<p2p::autonat_event::StatusChanged>(&autonat->event))
      if (const auto* pub = std::get_if<p2p::autonat::status::Public>(&c->new_status))
        d.swarm->add_external_address(pub->address);
  } else if (auto* mdns = std::get_if<behaviour_event::Mdns>(&event)) {
    // Discovery only adds addresses to the routing table; nothing is dialled here.
    for (const auto& [peer, addr] : std::get<p2p::mdns_event::Discovered>(mdns->event).peers) {
      diagnostics::debug_line(fmt::format("pendrel: mDNS descubrió {} en {}", peer, addr));
      (void)d.behaviour->kad.add_address(peer, addr);
    }
  }
}

// Moves commands from the channel into the deque so that the main loop can wait on one signal for
// both sources. Its shared pointer keeps the Driver alive while it is suspended.
asio::awaitable<void> forward_commands(std::shared_ptr<Driver> d,
                                       platform::async::UnboundedChannel<Command>::Receiver commands) {
  while (auto cmd = co_await commands.receive()) {
    d->commands.push_back(std::move(*cmd));
    d->wake.notify();
  }
  d->commands_closed = true;
  d->wake.notify();
}
}  // namespace

std::shared_ptr<Driver> make_driver(asio::any_io_executor strand, p2p::Keypair keypair,
                                    platform::async::UnboundedChannel<ListenEvent>::Sender listen_tx) {
  auto d = std::make_shared<Driver>();
  d->strand = strand;
  d->listen_tx.emplace(std::move(listen_tx));
  // The callbacks are stored in objects the Driver owns, so a strong pointer in them would form a
  // cycle and the Driver would never be destroyed. Events that arrive after it is gone are
  // dropped.
  std::weak_ptr<Driver> weak = d;
  // Only queues the event. Handling it on the spot could re-enter a handler that is still running,
  // since handlers call into the swarm and behaviour.
  auto push = [weak](DriverEvent event) {
    if (auto driver = weak.lock()) {
      driver->events.push_back(std::move(event));
      driver->wake.notify();
    }
  };
  // The behaviour comes first because the swarm needs its member list, and the peer id is taken
  // from the key pair before that is moved into the swarm on the next statement.
  d->behaviour = std::make_unique<PendrelBehaviour>(strand, p2p::PeerId::from_public_key(keypair.public_key()), [push](PendrelBehaviourEvent e) { push(std::move(e)); });
  d->swarm = p2p::Swarm::create(strand, std::move(keypair), p2p::SwarmConfig{}, d->behaviour->members(),
                                [push](p2p::SwarmEvent e) { push(std::move(e)); });
  // Attaching and starting need the finished swarm, so these calls can't move above its creation.
  d->behaviour->stream.attach(d->swarm);
  if (d->behaviour->mdns) d->behaviour->mdns->start(d->swarm);
  d->behaviour->autonat.start(d->swarm);
  // A change in the registered stream protocols makes identify push again, so what peers were told
  // does not go stale.
  d->behaviour->stream.on_protocols_changed([weak] {
    if (auto driver = weak.lock()) driver->behaviour->identify.push(*driver->swarm);
  });
  return d;
}

p2p::StreamControl stream_control(const Driver& driver) { return driver.behaviour->stream.control(); }

asio::awaitable<void> run_driver(std::shared_ptr<Driver> d, platform::async::UnboundedChannel<Command>::Receiver commands) {
  // Started before the loop, since without it no command would reach the deque.
  asio::co_spawn(d->strand, forward_commands(d, std::move(commands)), asio::detached);
  for (;;) {
    const bool has_command = !d->commands.empty();
    const bool has_event = !d->events.empty();
    if (!has_command && !has_event) {
      // Both queues are tested again after waking, so a notification with nothing queued, like the
      // one sent when the channel closes, does no harm.
      co_await d->wake.wait();
      continue;
    }
    // With one queue filled, that one is served and no random number is drawn. With both filled, a
    // low bit of 0 picks the command and 1 the event, so a steady flow on one side can't starve
    // the other.
    const bool take_command = has_command && (!has_event || (d->rng() & 1) == 0);
    if (take_command) {
      // The item is moved out and popped before handling, so callbacks may append to the queues
      // meanwhile without affecting it.
      Command cmd = std::move(d->commands.front());
      d->commands.pop_front();
      handle(*d, cmd);
    } else {
      DriverEvent event = std::move(d->events.front());
      d->events.pop_front();
      std::visit([&](auto& e) { handle(*d, e); }, event);
    }
  }
}
}  // namespace lumo_net::detail
