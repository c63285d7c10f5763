/*
 * Prepares and follows a Node.js peer for interop tests. js_peer_missing tells whether the peer
 * can run, js_peer_command builds the argv for a ChildProcess, and wait_event then watches the
 * JSON lines that the process prints.
 */
#include "support/js_peer.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace p2p_test {
std::string js_peer_dir(JsRelease release) {
  const char* deps = std::getenv("TOLVANE_DEPS_DIR");
  return std::string(deps ? deps : P2P_DEFAULT_DEPS_DIR) +
         (release == JsRelease::Pinned ? "/p2p-interop-js" : "/p2p-interop-js-current");
}

std::optional<std::string> js_peer_missing(JsRelease release) {
  if (std::system("node --version > /dev/null 2>&1") != 0) return "node is not installed";
  const auto modules = js_peer_dir(release) + "/node_modules";
  struct stat st {};
  if (::stat((modules + "/libp2p").c_str(), &st) != 0)
    return "the interop peer is not fetched: run scripts/setup (missing " + modules + ")";
  const auto* wanted = release == JsRelease::Pinned ? INTEROP_PACKAGE_JSON : INTEROP_CURRENT_PACKAGE_JSON;
  // The two texts must be identical, so any edit to the wanted file calls for a new fetch.
  if (read_script(js_peer_dir(release) + "/package.json") != read_script(wanted))
    return "the interop packages are out of date: run scripts/setup";
  return std::nullopt;
}

std::vector<std::string> js_peer_command(const std::string& script, const std::vector<std::string>& args) {
  // The prelude and the script are joined into one module, so the script can use what the prelude
  // declares.
  std::vector<std::string> argv{"node", "--input-type=module", "--eval", read_script(INTEROP_PRELUDE) + read_script(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // The high half goes first: 0xaf gives 10 and 15, hence "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string read_script(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  // A file that can't be opened yields an empty string, not an error.
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::string> wait_event(ChildProcess& js, std::string_view event, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Each round searches the whole history, so a repeated call finds the same earliest event
    // again. next_line serves only as a wait of up to 20 ms, and the line it takes off the queue
    // is still found here.
    for (const auto& l : js.lines())
      if (json_string(l, "event") == event) return l;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    (void)js.next_line(std::chrono::milliseconds(20));
  }
}
}  // namespace p2p_test
