#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/window.hpp"

namespace platform::window {
/// An in-memory window with no native surface: size and visibility are whatever the test sets.
class FakeWindow final : public Window {
 public:
  static std::shared_ptr<FakeWindow> create(PhysicalSize size);

  std::uint32_t id() const override { return id_; }
  void set_visible(bool visible) override { visible_ = visible; }
  PhysicalSize inner_size_physical() const override { return size_; }
  void request_inner_size(PhysicalSize size) override { size_ = size; }
  double scale_factor() const override { return 1.0; }
  bool occluded() const override { return !visible_ || minimised_; }
  std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
  std::expected<std::uint64_t, std::string> create_vulkan_surface(void*) const override;
  std::expected<X11Handles, std::string> x11_handles() const override;

  void set_minimised(bool minimised) { minimised_ = minimised; }

 private:
  explicit FakeWindow(std::uint32_t id, PhysicalSize size) : id_(id), size_(size) {}
  std::uint32_t id_;
  PhysicalSize size_;
  bool visible_ = true;
  bool minimised_ = false;
};
}  // namespace platform::window
