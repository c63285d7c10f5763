#pragma once

// The adapter of the desktop the program runs on. On Linux the tree is served on the AT-SPI2
// accessibility bus from a thread of the adapter's own, which answers every request from the last
// tree it was given, so the UI thread never waits on the bus; a client's requests make it active.
// Built without it, the platform adapter is a null adapter.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/a11y/adapter.hpp"

namespace platform::a11y {
struct PlatformOptions {
  /// The application's name in the clients' list of applications.
  std::string application_name{};
  std::string toolkit_name{};
  std::string toolkit_version{};
  /// Takes the one line that says why the adapter stays off (no bus, bus gone); called on the
  /// adapter's thread. Nothing is written without it.
  std::function<void(std::string_view)> diagnostic{};
};

/// Starts connecting at once, on the adapter's thread; until a client asks, it builds nothing.
std::unique_ptr<Adapter> make_platform_adapter(Handlers handlers, PlatformOptions options);
}  // namespace platform::a11y
