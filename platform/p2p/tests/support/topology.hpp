#pragma once

#include <cstdlib>
#include <string>

namespace p2p_test {
/// A variable that with_topology.sh (in testing/) sets for the command it runs (a host's namespace or
/// address, such as NETNS_PUB or NETNS_ADDR_PUB); empty outside the topology.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace p2p_test
