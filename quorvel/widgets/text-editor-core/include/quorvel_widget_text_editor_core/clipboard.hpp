#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel_widget_text_editor_core::clipboard {
/// Where cut, copy and paste go.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> get() = 0;
  virtual void set(std::string_view text) = 0;
};

/// Holds nothing.
class NullClipboard final : public Clipboard {
 public:
  std::optional<std::string> get() override { return std::nullopt; }
  void set(std::string_view) override {}
};

/// Holds the last text set, in memory; starts empty.
class MemClipboard final : public Clipboard {
 public:
  std::optional<std::string> get() override { return held_; }
  void set(std::string_view text) override { held_ = std::string(text); }

 private:
  std::optional<std::string> held_;
};
}  // namespace quorvel_widget_text_editor_core::clipboard
