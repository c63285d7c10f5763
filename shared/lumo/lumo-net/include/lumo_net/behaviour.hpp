#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/p2p/autonat.hpp"
#include "platform/p2p/block_list.hpp"
#include "platform/p2p/dcutr.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/kademlia.hpp"
#include "platform/p2p/mdns.hpp"
#include "platform/p2p/relay_client.hpp"
#include "platform/p2p/relay_server.hpp"
#include "platform/p2p/stream_behaviour.hpp"

namespace lumo_net {
inline constexpr std::string_view kProtocolVersion = "/pendrel-net/0.1.0";
inline constexpr std::string_view kAgentVersion = "pendrel-net/0.1.0";

namespace behaviour_event {
/// The plain-streams member reports nothing of substance.
struct Stream {};
struct Kad {
  platform::p2p::kad::QueryProgress event;
};
struct Identify {
  platform::p2p::IdentifyEvent event;
};
struct Relay {
  platform::p2p::relay::ServerEvent event;
};
struct RelayClient {
  platform::p2p::relay::ClientEvent event;
};
struct Dcutr {
  platform::p2p::DcutrEvent event;
};
struct Autonat {
  platform::p2p::AutonatEvent event;
};
struct Mdns {
  platform::p2p::MdnsEvent event;
};
}  // namespace behaviour_event

/// Events of the members, in member order.
using PendrelBehaviourEvent = std::variant<behaviour_event::Stream, behaviour_event::Kad, behaviour_event::Identify,
                                           behaviour_event::Relay, behaviour_event::RelayClient, behaviour_event::Dcutr,
                                           behaviour_event::Autonat, behaviour_event::Mdns>;

/// PENDREL_NO_MDNS set to valid UTF-8 other than exactly "0" or "false".
bool mdns_switched_off();

/// "PendrelBehaviourEvent: {}" with the member event's own debug form.
std::string debug_string(const PendrelBehaviourEvent& event);

/// The node's members, in hook and poll order: block list, plain streams, DHT (server mode), identify,
/// relay server (default limits), relay client transport, hole punching, reachability probing, LAN discovery
/// (absent when switched off or when it could not be created).
struct PendrelBehaviour {
  platform::p2p::BlockList block_list;
  platform::p2p::StreamBehaviour stream;
  platform::p2p::Kademlia kad;
  platform::p2p::Identify identify;
  platform::p2p::RelayServer relay;
  platform::p2p::RelayClient relay_client;
  platform::p2p::Dcutr dcutr;
  platform::p2p::Autonat autonat;
  std::unique_ptr<platform::p2p::Mdns> mdns;

  /// Builds the members; prints the LAN-discovery line when PENDREL_DEBUG is set.
  PendrelBehaviour(const asio::any_io_executor& executor, const platform::p2p::PeerId& local,
                   std::function<void(PendrelBehaviourEvent)> on_event);
  PendrelBehaviour(const PendrelBehaviour&) = delete;
  PendrelBehaviour& operator=(const PendrelBehaviour&) = delete;

  /// The members as the swarm consults them.
  std::vector<platform::p2p::NetworkBehaviour*> members();
};
}  // namespace lumo_net
