#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"

namespace p2p_test {
/// Which release of the independent peer: the one pinned long ago, or a current one.
enum class JsRelease { Pinned, Current };
/// Where the independent peer's packages were fetched.
std::string js_peer_dir(JsRelease release = JsRelease::Pinned);
/// Why the independent peer cannot run here (no node, packages missing or older than the pinned
/// ones), or nothing when it can.
std::optional<std::string> js_peer_missing(JsRelease release = JsRelease::Pinned);
/// The text of a file.
std::string read_script(const std::string& path);
/// The command line that runs a peer script (behind the shared prelude) with `args`.
std::vector<std::string> js_peer_command(const std::string& script, const std::vector<std::string>& args);
/// Lower-case hexadecimal, as the peer scripts print bytes.
std::string hex(std::span<const std::uint8_t> bytes);
/// Waits for a line of the given event; lines already read count too.
std::optional<std::string> wait_event(ChildProcess& js, std::string_view event, std::chrono::seconds limit);
}  // namespace p2p_test
