#pragma once

// A window-system back end that hands everything to another, for test programs that add to or
// watch what the real one does by overriding a few calls.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/backend.hpp"

namespace prueba {
class Envoltura : public platform::window::Backend {
 public:
  explicit Envoltura(std::shared_ptr<platform::window::Backend> inner) : inner_(std::move(inner)) {}
  const platform::window::Clock& clock() const override { return inner_->clock(); }
  platform::window::Clipboard& clipboard() override { return inner_->clipboard(); }
  std::shared_ptr<platform::window::Waker> waker() override { return inner_->waker(); }
  void clear_wake() override { inner_->clear_wake(); }
  void close_waker() override { inner_->close_waker(); }
  std::expected<std::shared_ptr<platform::window::Window>, std::string> create_window(
      const platform::window::WindowAttributes& a) override {
    return inner_->create_window(a);
  }
  std::vector<std::shared_ptr<platform::window::Window>> windows() override { return inner_->windows(); }
  platform::window::Batch first_batch() override { return inner_->first_batch(); }
  std::expected<platform::window::Batch, platform::window::RunResult> next_batch(platform::window::ControlFlow flow,
                                                                                 bool must_not_sleep) override {
    return inner_->next_batch(flow, must_not_sleep);
  }

 protected:
  std::shared_ptr<platform::window::Backend> inner_;
};
}  // namespace prueba
