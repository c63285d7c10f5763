#pragma once

// What a runtime's first resume needs of the loop, on any back end, for benchmarks that drive the
// runtime by hand.

#include <memory>
#include <string>

#include "platform/window/event_loop.hpp"

namespace bench {
class Activo final : public platform::window::ActiveLoop {
 public:
  explicit Activo(platform::window::Backend& backend) : backend_(backend) {}
  void set_control_flow(platform::window::ControlFlow) override {}
  platform::window::ControlFlow control_flow() const override { return platform::window::ControlFlow::wait(); }
  void exit() override {}
  bool exiting() const override { return false; }
  std::expected<std::shared_ptr<platform::window::Window>, std::string> create_window(
      const platform::window::WindowAttributes& a) override {
    return backend_.create_window(a);
  }
  platform::window::Clipboard& clipboard() override { return backend_.clipboard(); }
  platform::window::Instant now() const override { return backend_.clock().now(); }

 private:
  platform::window::Backend& backend_;
};
}  // namespace bench
