#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/child_process.hpp"

namespace p2p_test {
/// Where the independent peer's packages were fetched.
std::string js_peer_dir();
/// Why the independent peer cannot run here, or nothing when it can.
std::optional<std::string> js_peer_missing();
/// The text of a peer script.
std::string read_script(const std::string& path);
/// Waits for a line of the given event; lines already read count too.
std::optional<std::string> wait_event(ChildProcess& js, std::string_view event, std::chrono::seconds limit);
}  // namespace p2p_test
