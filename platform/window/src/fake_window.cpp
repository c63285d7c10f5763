#include "platform/window/fake_window.hpp"

#include <atomic>

namespace platform::window {
namespace {
// Fake ids count down from the top so they never meet the window system's ids.
std::atomic<std::uint32_t> g_next_fake_id{0xffff'0000u};
}  // namespace

std::shared_ptr<FakeWindow> FakeWindow::create(PhysicalSize size) {
  return std::shared_ptr<FakeWindow>(new FakeWindow(g_next_fake_id.fetch_add(1), size));
}

std::expected<std::uint64_t, std::string> FakeWindow::create_vulkan_surface(void*) const {
  return std::unexpected(std::string("in-memory window has no native surface"));
}

std::expected<X11Handles, std::string> FakeWindow::x11_handles() const {
  return std::unexpected(std::string("in-memory window has no native handles"));
}
}  // namespace platform::window
