/*
 * Tests real windows on an X display, then the in-memory fake, then the check that names a missing
 * tool. The real-window tests share a fixture that opens the video system afresh for each test and
 * skips where no display can be had. They pump events after changing a window and before reading
 * its state back.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/window/fake_window.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"

namespace {
using namespace platform::window;

class SdlWindowTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies use `video`
  // without checking it.
  void SetUp() override {
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    auto opened = Video::open();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    video = *opened;
  }
  std::shared_ptr<Video> video;
};

TEST_F(SdlWindowTest, reports_its_size_visibility_and_native_handles) {
  auto made = video->create_window({.title = "t", .width = 320, .height = 200, .visible = false});
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto& window = *made;
  EXPECT_EQ(window->inner_size_physical(), (PhysicalSize{320, 200}));
  EXPECT_TRUE(window->occluded());
  window->set_visible(true);
  video->pump();
  EXPECT_FALSE(window->occluded());
  const auto handles = window->x11_handles();
  ASSERT_TRUE(handles.has_value()) << handles.error();
  EXPECT_NE(handles->display, nullptr);
  // Zero is X11's None and names no window.
  EXPECT_NE(handles->window, 0u);
  const auto extensions = window->vulkan_instance_extensions();
  // VK_KHR_surface is the base that the platform-specific surface extensions build on.
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), "VK_KHR_surface"), extensions.end());
}

TEST_F(SdlWindowTest, resizes_on_request) {
  auto window = *video->create_window({.width = 300, .height = 200});
  window->request_inner_size({640, 480});
  video->pump();
  EXPECT_EQ(window->inner_size_physical(), (PhysicalSize{640, 480}));
}

TEST(FakeWindow, is_occluded_while_hidden_or_minimised) {
  auto window = FakeWindow::create({10, 20});
  EXPECT_FALSE(window->occluded());
  window->set_minimised(true);
  EXPECT_TRUE(window->occluded());
  // Restored first, so that hiding alone accounts for the next result.
  window->set_minimised(false);
  window->set_visible(false);
  EXPECT_TRUE(window->occluded());
  EXPECT_FALSE(window->create_vulkan_surface(nullptr).has_value());
}

TEST(EnsureDisplayAndTools, is_empty_with_every_tool_there_and_names_the_first_one_missing) {
  using platform::window::testing::ensure_display_and_tools;
  if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(ensure_display_and_tools({}), "");
  EXPECT_EQ(ensure_display_and_tools({"sh", "env"}), "");
  // Two tools are missing, and the one earlier in the list is reported; "sh" is found and passed
  // over.
  EXPECT_EQ(ensure_display_and_tools({"sh", "no-such-tool-a", "no-such-tool-b"}), "no-such-tool-a is not installed");
}
}  // namespace
