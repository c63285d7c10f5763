#include "lumo_net/behaviour.hpp"

#include <fmt/format.h>

namespace lumo_net {
namespace {
std::string member_debug(const behaviour_event::Stream&) { return "Stream"; }

std::string member_debug(const behaviour_event::Kad& e) {
  using namespace platform::p2p::kad;
  static constexpr const char* kNames[] = {"ClosestPeersOk", "ClosestPeersTimeout", "FoundProviders",
                                           "FinishedWithNoAdditionalRecord", "ProvidersTimeout", "StartProviding"};
  return fmt::format("Kad(OutboundQueryProgressed {{ id: {}, result: {}, last: {} }})", e.event.id,
                     kNames[e.event.result.index()], e.event.last);
}

std::string member_debug(const behaviour_event::Identify& e) {
  using namespace platform::p2p;
  if (const auto* r = std::get_if<identify_event::Received>(&e.event)) {
    std::string addrs;
    for (const auto& a : r->info.listen_addrs) addrs += (addrs.empty() ? "" : ", ") + a.to_string();
    return fmt::format("Identify(Received {{ peer: {}, agent: \"{}\", listen: [{}] }})", r->peer,
                       r->info.agent_version, addrs);
  }
  const auto& err = std::get<identify_event::Error>(e.event);
  return fmt::format("Identify(Error {{ peer: {}, error: {} }})", err.peer, err.error);
}
}  // namespace

std::string debug_string(const PendrelBehaviourEvent& event) {
  return "PendrelBehaviourEvent: " + std::visit([](const auto& e) { return member_debug(e); }, event);
}

PendrelBehaviour::PendrelBehaviour(const platform::p2p::PeerId& local, std::function<void(PendrelBehaviourEvent)> on_event)
    : kad(local, platform::p2p::kad::Config{},
          [on_event](platform::p2p::kad::QueryProgress e) {
            if (on_event) on_event(behaviour_event::Kad{std::move(e)});
          }),
      identify(platform::p2p::IdentifyConfig{std::string(kProtocolVersion), std::string(kAgentVersion)},
               [on_event](platform::p2p::IdentifyEvent e) {
                 if (on_event) on_event(behaviour_event::Identify{std::move(e)});
               }) {}

std::vector<platform::p2p::NetworkBehaviour*> PendrelBehaviour::members() { return {&block_list, &stream, &kad, &identify}; }
}  // namespace lumo_net
