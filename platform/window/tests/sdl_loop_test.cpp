#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/event_loop.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"

namespace {
using platform::window::testing::have_tool;
using platform::window::testing::output_of;
using namespace platform::window;
using namespace std::chrono_literals;

// Opens one window and runs the steps of the test from the loop, in real time.
struct SdlRun : Handler<int> {
  std::shared_ptr<Window> window;
  std::vector<event::KeyboardInput> keys;
  std::vector<ModifiersState> modifiers;
  std::vector<event::MouseInput> buttons;
  std::vector<int> user;
  std::function<void(ActiveLoop&)> after_resume;
  /// Runs from inside the loop when the first press is read, so the loop is busy meanwhile.
  std::function<void()> on_first_press;
  std::function<bool(ActiveLoop&)> done;
  std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::now() + 30s;
  /// Sleep with no deadline: only an event or a wake ends it.
  bool wait_only = false;

  void resumed(ActiveLoop& loop) override {
    auto made = loop.create_window({.title = "sdl-loop-test", .width = 320, .height = 200, .visible = true});
    ASSERT_TRUE(made.has_value()) << made.error();
    window = *made;
    window->focus();
    if (after_resume) after_resume(loop);
  }
  void window_event(ActiveLoop&, std::uint32_t, WindowEvent event) override {
    if (auto* key = std::get_if<event::KeyboardInput>(&event)) keys.push_back(*key);
    if (auto* mods = std::get_if<event::ModifiersChanged>(&event)) modifiers.push_back(mods->state);
    if (auto* button = std::get_if<event::MouseInput>(&event)) {
      buttons.push_back(*button);
      if (buttons.size() == 1 && on_first_press) on_first_press();
    }
  }
  void user_event(ActiveLoop&, int value) override { user.push_back(value); }
  void about_to_wait(ActiveLoop& loop) override {
    if ((done && done(loop)) || std::chrono::steady_clock::now() > give_up) {
      loop.exit();
      return;
    }
    // Otherwise poll slowly while the test waits on an outside program.
    loop.set_control_flow(wait_only ? ControlFlow::wait() : ControlFlow::wait_until(loop.now() + 20ms));
  }
};

class SdlLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    auto made = EventLoop<int>::create_sdl();
    ASSERT_TRUE(made.has_value()) << made.error();
    loop = std::move(*made);
  }
  std::unique_ptr<EventLoop<int>> loop;
};

TEST_F(SdlLoop, a_send_from_another_thread_wakes_a_waiting_loop) {
  SdlRun run;
  std::thread sender;
  run.after_resume = [&](ActiveLoop&) {
    sender = std::thread([proxy = loop->proxy()] {
      std::this_thread::sleep_for(100ms);  // let the loop fall asleep first
      proxy.send(41);
      proxy.send(42);
    });
  };
  run.wait_only = true;
  run.done = [&](ActiveLoop&) { return run.user.size() == 2; };
  const RunResult result = loop->run(run);
  sender.join();
  EXPECT_EQ(result.ending, RunResult::Ending::Exited);
  EXPECT_EQ(run.user, (std::vector<int>{41, 42}));
  EXPECT_FALSE(loop->proxy().send(43));
}

TEST_F(SdlLoop, typed_keys_pair_with_their_text) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  SdlRun run;
  std::thread typist;
  run.after_resume = [&](ActiveLoop&) {
    typist = std::thread([] {
      std::system(
          "timeout 20 xdotool search --sync --onlyvisible --name sdl-loop-test windowfocus "
          "key --delay 20 a shift+a space ctrl+c F5 Super_L");
    });
  };
  run.done = [&](ActiveLoop&) {
    // Super comes last.
    return !run.keys.empty() && run.keys.back().state == ElementState::Released &&
           run.keys.back().logical_key == LogicalKey{NamedKey{KeyCode::Unidentified}};
  };
  loop->run(run);
  typist.join();
  const auto press_of = [&](const LogicalKey& key) -> std::optional<event::KeyboardInput> {
    for (const auto& k : run.keys) {
      if (k.state == ElementState::Pressed && k.logical_key == key) return k;
    }
    return std::nullopt;
  };
  const auto a = press_of(CharacterKey{"a"});
  ASSERT_TRUE(a) << "no press of a";
  EXPECT_EQ(a->text, "a");
  const auto shifted = press_of(CharacterKey{"A"});
  ASSERT_TRUE(shifted) << "Shift+a is the shifted character";
  EXPECT_EQ(shifted->text, "A");
  const auto space = press_of(NamedKey{KeyCode::Space});
  ASSERT_TRUE(space);
  EXPECT_EQ(space->text, " ") << "Space keeps its name and carries its text";
  const auto c = press_of(CharacterKey{"c"});
  ASSERT_TRUE(c) << "Ctrl+c has no text but still names its character";
  EXPECT_FALSE(c->text.has_value());
  EXPECT_TRUE(press_of(NamedKey{KeyCode::F5}));
  EXPECT_TRUE(press_of(NamedKey{KeyCode::Unidentified})) << "Super is a key with no name";
  // The release of Shift+a repeats the press's key and carries no text.
  bool released_upper = false;
  for (const auto& k : run.keys) {
    if (k.state == ElementState::Released && k.logical_key == LogicalKey{CharacterKey{"A"}}) {
      released_upper = true;
      EXPECT_FALSE(k.text.has_value());
    }
  }
  EXPECT_TRUE(released_upper);
  // Modifier changes come before the key events that carry them.
  ASSERT_FALSE(run.modifiers.empty());
  bool saw_shift = false, saw_ctrl = false;
  for (const auto& m : run.modifiers) {
    saw_shift = saw_shift || m.shift;
    saw_ctrl = saw_ctrl || m.ctrl;
  }
  EXPECT_TRUE(saw_shift);
  EXPECT_TRUE(saw_ctrl);
}

// A press that reaches the loop together with the window's gain of the focus is the user's, not a
// click to swallow: a busy program reads both at once even when they came far apart, and a stroke
// into a window the pointer just entered would be lost.
TEST_F(SdlLoop, a_click_read_together_with_the_focus_it_follows_is_delivered) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  SdlRun run;
  run.after_resume = [&](ActiveLoop&) {
    // The loop reads nothing meanwhile: the focus and the click wait for it side by side.
    std::system(
        "timeout 20 xdotool search --sync --onlyvisible --name sdl-loop-test windowfocus --sync %1 "
        "mousemove --window %1 50 50 click 1");
  };
  run.done = [&](ActiveLoop&) { return run.buttons.size() == 2; };
  run.give_up = std::chrono::steady_clock::now() + 10s;
  loop->run(run);
  ASSERT_EQ(run.buttons.size(), 2U) << "the click was dropped";
  EXPECT_EQ(run.buttons[0].button, MouseButton::Left);
  EXPECT_EQ(run.buttons[0].state, ElementState::Pressed);
  EXPECT_EQ(run.buttons[1].state, ElementState::Released);
}

// A drag that ends outside its window still ends there: the release reaches the window the press
// went to, though the loop read the press long before the pointer left.
TEST_F(SdlLoop, a_release_outside_the_window_reaches_the_window_the_press_was_in) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  SdlRun run;
  run.after_resume = [&](ActiveLoop&) {
    std::system(
        "timeout 20 xdotool search --sync --onlyvisible --name sdl-loop-test windowmove --sync %1 0 0 "
        "windowfocus --sync %1 mousemove 50 50 mousedown 1");
  };
  run.on_first_press = [] { std::system("timeout 10 xdotool mousemove 200 150 mousemove 360 500 mouseup 1"); };
  run.done = [&](ActiveLoop&) { return run.buttons.size() == 2; };
  run.give_up = std::chrono::steady_clock::now() + 10s;
  loop->run(run);
  ASSERT_EQ(run.buttons.size(), 2U) << "the release was lost";
  EXPECT_EQ(run.buttons[1].state, ElementState::Released);
}

TEST_F(SdlLoop, sets_the_clipboard_and_remembers_the_cursor) {
  if (!have_tool("xclip")) GTEST_SKIP() << "xclip is not installed";
  SdlRun run;
  std::string pasted;
  std::atomic<bool> got{false};
  std::thread reader;
  run.after_resume = [&](ActiveLoop& active) {
    EXPECT_TRUE(active.clipboard().set_text("hola, pizarra"));
    run.window->set_cursor(Cursor::Text);
    // X11 serves the selection only while the loop runs, so read it from another thread meanwhile.
    reader = std::thread([&] {
      pasted = output_of("timeout 10 xclip -o -selection clipboard");
      got = true;
    });
  };
  run.done = [&](ActiveLoop&) { return got.load(); };
  loop->run(run);
  reader.join();
  EXPECT_EQ(pasted, "hola, pizarra");
  EXPECT_EQ(run.window->cursor(), Cursor::Text);
}

// Another program owns the clipboard: its text is read while it answers, and a frozen owner costs
// the loop no more than the window system's time limit.
TEST_F(SdlLoop, reads_the_clipboard_of_another_program_and_gives_up_on_one_that_never_answers) {
  if (!have_tool("xclip")) GTEST_SKIP() << "xclip is not installed";
  const std::string owner = "xclip -quiet -selection clipboard";
  // In the foreground, so that its pid is the owner's; it serves the selection until replaced.
  const std::string pid =
      output_of("printf 'dirección\\n/ip4/1.2.3.4' | " + owner + " >/dev/null 2>&1 & echo $!");
  ASSERT_FALSE(pid.empty());
  const std::string stop = "kill -STOP " + pid;
  const std::string end = "kill -CONT " + pid + " 2>/dev/null; kill " + pid + " 2>/dev/null";
  SdlRun run;
  std::optional<std::string> served, frozen;
  std::chrono::steady_clock::duration waited{};
  run.after_resume = [&](ActiveLoop& active) {
    // The owner may not have taken the selection yet.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!served && std::chrono::steady_clock::now() < until) {
      served = active.clipboard().get_text();
      if (!served) std::this_thread::sleep_for(20ms);
    }
    static_cast<void>(std::system(stop.c_str()));
    const auto start = std::chrono::steady_clock::now();
    frozen = active.clipboard().get_text();
    waited = std::chrono::steady_clock::now() - start;
  };
  run.done = [](ActiveLoop&) { return true; };
  loop->run(run);
  static_cast<void>(std::system(end.c_str()));
  EXPECT_EQ(served, "dirección\n/ip4/1.2.3.4");
  EXPECT_EQ(frozen, std::nullopt);
  EXPECT_LT(waited, 3s);
}
}  // namespace
