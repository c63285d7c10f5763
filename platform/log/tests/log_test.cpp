/*
 * Checks that warnings reach a sink only while it is installed, using one that turns each record
 * into a line of text.
 */
#include "platform/log/log.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
struct Capture : platform::log::Sink {
  std::vector<std::string> lines;
  // Builds owned strings, since the record's views end with this call.
  void write(const platform::log::Record& r) override {
    std::string line = std::string(r.target) + " " + std::string(r.message);
    for (const auto& f : r.fields) line += " " + std::string(f.name) + "=" + f.value;
    lines.push_back(line);
  }
};

TEST(Log, records_reach_the_installed_sink_only) {
  platform::log::warn("t", "dropped: no sink yet");
  Capture capture;
  platform::log::set_sink(&capture);
  platform::log::warn("nuro_config", "read failed", {{"path", "/x"}, {"error", "denied"}});
  // Removed while `capture` still exists, so the global pointer does not outlive it.
  platform::log::set_sink(nullptr);
  platform::log::warn("t", "dropped again");
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], "nuro_config read failed path=/x error=denied");
}
}  // namespace
