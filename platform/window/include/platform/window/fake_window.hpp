/*
 * Stands in for a real window in tests. Setters store what they are given and getters read it
 * straight back, so a request takes effect at once and produces no window-system event of its own.
 * Calls that need a native surface or handle return an error instead. Redraw bookkeeping comes
 * unchanged from the base class.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/window/window.hpp"

namespace platform::window {
/// An in-memory window with no native surface: size, visibility and the other window-system
/// requests are only recorded, for tests to read.
class FakeWindow final : public Window {
 public:
  static std::shared_ptr<FakeWindow> create(PhysicalSize size);

  std::uint32_t id() const override { return id_; }
  void set_visible(bool visible) override { visible_ = visible; }
  PhysicalSize inner_size_physical() const override { return size_; }
  // Applied immediately, so the next `inner_size_physical` returns exactly this size.
  void request_inner_size(PhysicalSize size) override { size_ = size; }
  std::pair<std::int32_t, std::int32_t> position() const override { return {0, 0}; }
  double scale_factor() const override { return 1.0; }
  // Computed from both flags on each call: a window that is shown but minimised is still occluded.
  bool occluded() const override { return !visible_ || minimised_; }
  std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
  [[nodiscard]] std::expected<std::uint64_t, std::string> create_vulkan_surface(void*) const override;
  [[nodiscard]] std::expected<X11Handles, std::string> x11_handles() const override;

  // Counted rather than stored as a flag, so repeated requests can be told apart.
  void focus() override { ++focus_requests_; }
  void set_minimised(bool minimised) override { minimised_ = minimised; }
  void set_fullscreen(bool fullscreen) override { fullscreen_ = fullscreen; }
  void set_cursor(Cursor cursor) override { cursor_ = cursor; }

  bool visible() const { return visible_; }
  bool minimised() const { return minimised_; }
  bool fullscreen() const { return fullscreen_; }
  std::uint32_t focus_requests() const { return focus_requests_; }
  const std::string& title() const { return title_; }
  void set_title(std::string title) { title_ = std::move(title); }

 private:
  // Private, so windows come from `create`, which supplies the id and shared ownership.
  explicit FakeWindow(std::uint32_t id, PhysicalSize size) : id_(id), size_(size) {}
  std::uint32_t id_;
  PhysicalSize size_;
  bool visible_ = true;
  bool minimised_ = false;
  bool fullscreen_ = false;
  std::uint32_t focus_requests_ = 0;
  std::string title_;
};
}  // namespace platform::window
