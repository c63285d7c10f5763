/*
 * Builds the set of network members a node runs and turns their events into text. The constructor
 * gives the members that report events a callback that wraps the event in its behaviour_event
 * struct and passes it to the single on_event sink, so the owner handles one variant type. Calling
 * members() then yields the raw pointers a swarm works through, so the object has to outlive that
 * use. LAN discovery is the one part that may be missing, and its pointer is null in that case.
 * Separately, debug_string selects a member_debug overload by the alternative an event holds.
 */
#include "lumo_net/behaviour.hpp"

#include <fmt/format.h>

#include "platform/diag/warning_writer.hpp"
#include "platform/env/env.hpp"

namespace lumo_net {
namespace {
// The std::visit in debug_string compiles only if there is an overload for each alternative, so
// this one is needed even though the constructor wires up no callback that produces it.
std::string member_debug(const behaviour_event::Stream&) { return "Stream"; }

std::string member_debug(const behaviour_event::Kad& e) {
  using namespace platform::p2p::kad;
  // The result's variant index selects the name, so the entries must stay in the order of that
  // variant's alternatives: index 2 prints "FoundProviders". Adding an alternative there means
  // adding a name at the same position, or the lookup reads past the array.
  static constexpr const char* kNames[] = {"ClosestPeersOk", "ClosestPeersTimeout", "FoundProviders",
                                           "FinishedWithNoAdditionalRecord", "ProvidersTimeout", "StartProviding"};
  return fmt::format("Kad(OutboundQueryProgressed {{ id: {}, result: {}, last: {} }})", e.event.id,
                     kNames[e.event.result.index()], e.event.last);
}

std::string member_debug(const behaviour_event::Dcutr& e) {
  const auto& result = e.event.result;
  // A successful result carries the connection id and a failed one the error, so error() is read
  // only when result is false.
  return fmt::format("Dcutr(Event {{ remote_peer_id: {}, result: {} }})", e.event.remote,
                     result ? fmt::format("Ok(ConnectionId({}))", *result) : fmt::format("Err({})", result.error()));
}

std::string member_debug(const behaviour_event::Mdns& e) {
  std::string peers;
  // The separator is added only once the text is non-empty, so two pairs print as "(P1, A1), (P2,
  // A2)" and an empty list as "[]". The std::get expects Discovered and throws
  // std::bad_variant_access for another alternative.
  for (const auto& [peer, addr] : std::get<platform::p2p::mdns_event::Discovered>(e.event).peers)
    peers += fmt::format("{}({}, {})", peers.empty() ? "" : ", ", peer, addr);
  return fmt::format("Mdns(Discovered([{}]))", peers);
}

std::string member_debug(const behaviour_event::Relay& e) {
  using namespace platform::p2p::relay;
  // The alternatives are told apart at compile time, and the final else takes whatever is left. A
  // new server event without source, target and error members would fail to compile there instead
  // of being printed wrongly.
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, server_event::ReservationAccepted>) {
          return fmt::format("Relay(ReservationAccepted {{ peer: {}, renewed: {} }})", v.peer, v.renewed);
        } else if constexpr (std::is_same_v<V, server_event::ReservationDenied>) {
          return fmt::format("Relay(ReservationDenied {{ peer: {}, status: {} }})", v.peer, to_string(v.status));
        } else if constexpr (std::is_same_v<V, server_event::ReservationTimedOut>) {
          return fmt::format("Relay(ReservationTimedOut {{ peer: {} }})", v.peer);
        } else if constexpr (std::is_same_v<V, server_event::CircuitDenied>) {
          // A denied circuit may have no target, which prints as "None".
          return fmt::format("Relay(CircuitDenied {{ source: {}, target: {}, status: {} }})", v.source,
                             v.target ? v.target->to_base58() : std::string("None"), to_string(v.status));
        } else if constexpr (std::is_same_v<V, server_event::CircuitOpened>) {
          return fmt::format("Relay(CircuitOpened {{ source: {}, target: {} }})", v.source, v.target);
        } else {
          return fmt::format("Relay(CircuitClosed {{ source: {}, target: {}, error: {} }})", v.source, v.target,
                             v.error ? platform::p2p::to_string(*v.error) : std::string("None"));
        }
      },
      e.event);
}

std::string member_debug(const behaviour_event::RelayClient& e) {
  using namespace platform::p2p::relay;
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, client_event::ReservationAccepted>) {
          return fmt::format("RelayClient(ReservationAccepted {{ relay: {}, renewal: {} }})", v.relay, v.renewal);
        } else if constexpr (std::is_same_v<V, client_event::OutboundCircuitEstablished>) {
          return fmt::format("RelayClient(OutboundCircuitEstablished {{ relay: {} }})", v.relay);
        } else {
          return fmt::format("RelayClient(InboundCircuitEstablished {{ source: {}, relay: {} }})", v.source,
                             v.relay);
        }
      },
      e.event);
}

std::string member_debug(const behaviour_event::Autonat& e) {
  using namespace platform::p2p;
  // Two alternatives are probed with get_if, and the std::get further down takes the remaining
  // one, so a fourth kind of event needs its own test before that point.
  if (const auto* c = std::get_if<autonat_event::StatusChanged>(&e.event))
    return fmt::format("Autonat(StatusChanged {{ old: {}, new: {} }})", autonat::to_string(c->old_status),
                       autonat::to_string(c->new_status));
  if (const auto* p = std::get_if<autonat_event::OutboundProbe>(&e.event)) {
    // Both the server and the result can be without a value: a probe with no server prints "None",
    // and a failed one prints its error inside Err(...).
    const auto server = p->server ? fmt::format("Some({})", *p->server) : std::string("None");
    const auto result = p->result ? fmt::format("Ok({})", *p->result) : fmt::format("Err({})", p->result.error());
    return fmt::format("Autonat(OutboundProbe {{ probe: {}, server: {}, result: {} }})", p->probe, server, result);
  }
  const auto& in = std::get<autonat_event::InboundProbe>(e.event);
  return fmt::format("Autonat(InboundProbe {{ probe: {}, peer: {}, status: {} }})", in.probe, in.client,
                     autonat::to_string(in.status));
}

std::string member_debug(const behaviour_event::Identify& e) {
  using namespace platform::p2p;
  if (const auto* r = std::get_if<identify_event::Received>(&e.event)) {
    std::string addrs;
    for (const auto& a : r->info.listen_addrs) addrs += (addrs.empty() ? "" : ", ") + a.to_string();
    return fmt::format("Identify(Received {{ peer: {}, agent: \"{}\", listen: [{}] }})", r->peer,
                       r->info.agent_version, addrs);
  }
  // Whatever is not Received is taken to be Error; std::get throws if that stops being true.
  const auto& err = std::get<identify_event::Error>(e.event);
  return fmt::format("Identify(Error {{ peer: {}, error: {} }})", err.peer, err.error);
}
}  // namespace

std::string debug_string(const PendrelBehaviourEvent& event) {
  return "PendrelBehaviourEvent: " + std::visit([](const auto& e) { return member_debug(e); }, event);
}

bool mdns_switched_off() {
  const auto value = platform::env::var("PENDREL_NO_MDNS");
  // The comparison is exact and case-sensitive: "0" and "false" leave discovery on, as does an
  // unset variable, while "False" or "no" switches it off.
  return value && *value != "0" && *value != "false";
}

// Members are initialised in the order the struct declares them, whatever the order here, and
// identify must come before dcutr and autonat, which both use it. The dcutr callback captures this
// to read identify's observed addresses later, so the object must stay where it was built. LAN
// discovery is created in the body because it can fail without failing the node.
PendrelBehaviour::PendrelBehaviour(const asio::any_io_executor& executor, const platform::p2p::PeerId& local, std::function<void(PendrelBehaviourEvent)> on_event)
    : kad(local, platform::p2p::kad::Config{},
          [on_event](platform::p2p::kad::QueryProgress e) {
            // An empty on_event is accepted and the event is dropped; calling an empty
            // std::function would throw std::bad_function_call. The other callbacks keep the same
            // rule.
            if (on_event) on_event(behaviour_event::Kad{std::move(e)});
          }),
      identify(platform::p2p::IdentifyConfig{std::string(kProtocolVersion), std::string(kAgentVersion)},
               [on_event](platform::p2p::IdentifyEvent e) {
                 if (on_event) on_event(behaviour_event::Identify{std::move(e)});
               }),
      relay(platform::p2p::relay::ServerConfig{},
            [on_event](platform::p2p::relay::ServerEvent e) {
              if (on_event) on_event(behaviour_event::Relay{std::move(e)});
            }),
      relay_client(platform::p2p::relay::ClientConfig{}, [on_event](platform::p2p::relay::ClientEvent e) {
        if (on_event) on_event(behaviour_event::RelayClient{std::move(e)});
      }),
      dcutr([this] { return identify.observed(); },
            [on_event](platform::p2p::DcutrEvent e) {
              if (on_event) on_event(behaviour_event::Dcutr{std::move(e)});
            }),
      autonat(identify, platform::p2p::autonat::Config{}, [on_event](platform::p2p::AutonatEvent e) {
        if (on_event) on_event(behaviour_event::Autonat{std::move(e)});
      }) {
  const bool debug = platform::env::var("PENDREL_DEBUG").has_value();
  const bool off = mdns_switched_off();
  // Creation is attempted even when discovery is switched off, and failure is tested first. With
  // PENDREL_NO_MDNS set and creation failing, the line printed is therefore the DESACTIVADO one
  // with its error.
  auto created = platform::p2p::Mdns::create(executor, local, platform::p2p::MdnsConfig{},
                                             [on_event](platform::p2p::MdnsEvent e) {
                                               if (on_event) on_event(behaviour_event::Mdns{std::move(e)});
                                             });
  if (!created) {
    if (debug) platform::diag::write_line(fmt::format("pendrel: mDNS DESACTIVADO ({})", created.error()));
  } else if (off) {
    // The created instance is not moved into mdns, so it is destroyed when the constructor ends.
    if (debug) platform::diag::write_line("pendrel: mDNS APAGADO por PENDREL_NO_MDNS");
  } else {
    if (debug) platform::diag::write_line("pendrel: mDNS ACTIVO (descubrimiento LAN)");
    // Ownership passes to the member here, but discovery is not started; that waits until a swarm
    // exists.
    mdns = std::move(*created);
  }
}

std::vector<platform::p2p::NetworkBehaviour*> PendrelBehaviour::members() {
  // The pointers are non-owning and the order matters to the swarm. The list has eight entries, or
  // nine when LAN discovery is present.
  std::vector<platform::p2p::NetworkBehaviour*> out{&block_list, &stream, &kad, &identify,
                                                    &relay, &relay_client, &dcutr, &autonat};
  if (mdns) out.push_back(mdns.get());
  return out;
}
}  // namespace lumo_net
