/*
 * Tests the event loop against FakeBackend, which plays a timed script and keeps a virtual clock.
 * Recorder writes a log line for a handler call and then runs the test's hook, if one is set, so a
 * test steers the loop from inside its callbacks. After the run the tests compare the log, the
 * clock, the sleeps or the way the run ended. Tests that need windows make them when the loop
 * resumes, before the script's first entry is due.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/event_loop.hpp"
#include "platform/window/fake_backend.hpp"

namespace {
using namespace platform::window;
using namespace std::chrono_literals;

// Only the kinds that a log comparison needs have a name here; a test that must tell the rest
// apart uses the variant's index instead.
std::string name_of(const WindowEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::RedrawRequested>) return "redraw";
        if constexpr (std::is_same_v<E, event::CloseRequested>) return "close";
        if constexpr (std::is_same_v<E, event::Resized>) return "resized";
        return "other";
      },
      event);
}

// Records every call as a line and does what the test asks at each step.
struct Recorder : Handler<int> {
  std::vector<std::string> log;
  // Shared with the loop, so a test can still read the clock, the sleeps and the iteration count
  // after the run.
  std::shared_ptr<FakeBackend> backend;
  // In the order the test stored them: the position gives the window its name in the log, "w0" for
  // the first.
  std::vector<std::shared_ptr<Window>> windows;
  // The hooks may stay empty. The log line is written before the hook runs, so it is there even
  // when the hook ends the loop.
  std::function<void(ActiveLoop&)> on_resumed;
  std::function<void(ActiveLoop&, int)> on_user;
  std::function<void(ActiveLoop&)> on_about_to_wait;
  std::function<void(ActiveLoop&, std::uint32_t, const WindowEvent&)> on_window;

  std::string window_name(std::uint32_t id) const {
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i]->id() == id) return "w" + std::to_string(i);
    }
    // An id that the test has not stored gets this name, so a stray event shows up in the log
    // comparison.
    return "w?";
  }
  void new_events(ActiveLoop&, StartCause cause) override {
    // Indexed by the number of the StartCause, so this order must follow the order of the enum.
    static const char* kCauses[] = {"init", "poll", "cancelled", "timeout"};
    log.push_back(std::string("new_events ") + kCauses[static_cast<int>(cause)]);
  }
  void resumed(ActiveLoop& loop) override {
    log.push_back("resumed");
    if (on_resumed) on_resumed(loop);
  }
  void suspended(ActiveLoop&) override { log.push_back("suspended"); }
  void window_event(ActiveLoop& loop, std::uint32_t id, WindowEvent event) override {
    log.push_back(window_name(id) + " " + name_of(event));
    if (on_window) on_window(loop, id, event);
  }
  void user_event(ActiveLoop& loop, int value) override {
    log.push_back("user " + std::to_string(value));
    if (on_user) on_user(loop, value);
  }
  void about_to_wait(ActiveLoop& loop) override {
    log.push_back("about_to_wait");
    if (on_about_to_wait) on_about_to_wait(loop);
  }
  void exiting(ActiveLoop&) override { log.push_back("exiting"); }
  void memory_warning(ActiveLoop&) override { log.push_back("memory_warning"); }
};

TEST(EventLoop, delivers_each_iteration_in_its_order) {
  // Declared before the script because its calls capture this variable by reference; it is filled
  // in below, before the run makes those calls.
  std::unique_ptr<EventLoop<int>> loop;
  Recorder rec;
  rec.backend = FakeBackend::create({
      {10ms, script::ToWindow{0, event::Resized{{20, 10}}}},
      {10ms, script::Call{[&] { loop->proxy().send(7); }}},
      {10ms, script::Call{[&] { loop->proxy().send(8); }}},
      {20ms, script::MemoryWarning{}},
      {30ms, script::ToWindow{0, event::CloseRequested{}}},
  });
  loop = EventLoop<int>::create(rec.backend);
  rec.on_resumed = [&](ActiveLoop& active) {
    for (int i = 0; i < 2; ++i) rec.windows.push_back(*active.create_window({.width = 100, .height = 50}));
    // Window 1 asks twice and asks first, yet the log expects one redraw for each window with
    // window 0 ahead: requests merge, and their order does not decide the delivery.
    rec.windows[1]->request_redraw();
    rec.windows[0]->request_redraw();
    rec.windows[1]->request_redraw();
  };
  // Both user values ask for a redraw, and the log shows a single "w0 redraw" after "user 8":
  // redraws wait until the user events are through.
  rec.on_user = [&](ActiveLoop&, int) { rec.windows[0]->request_redraw(); };
  rec.on_window = [&](ActiveLoop& active, std::uint32_t, const WindowEvent& e) {
    if (std::holds_alternative<event::CloseRequested>(e)) active.exit();
  };
  const RunResult result = loop->run(rec);
  EXPECT_EQ(result.ending, RunResult::Ending::Exited);
  EXPECT_EQ(result.code, 0);
  // Each row is one iteration. The three entries due at 10 ms share the second row, and the last
  // row still reaches about_to_wait after the exit was asked for.
  const std::vector<std::string> expected = {
      "new_events init", "resumed", "w0 redraw", "w1 redraw", "about_to_wait",
      "new_events cancelled", "w0 resized", "user 7", "user 8", "w0 redraw", "about_to_wait",
      "new_events cancelled", "memory_warning", "about_to_wait",
      "new_events cancelled", "w0 close", "about_to_wait", "exiting",
  };
  EXPECT_EQ(rec.log, expected);
  // The injected resize also changes what the fake window reports, from 100 x 50 to 20 x 10.
  EXPECT_EQ(rec.windows[0]->inner_size_physical(), (PhysicalSize{20, 10}));
  // This counts the requests made, not the redraws delivered: two requests led to one redraw.
  EXPECT_EQ(rec.windows[1]->redraw_requests(), 2u);
}

TEST(EventLoop, control_flow_moves_the_virtual_clock) {
  Recorder rec;
  rec.backend = FakeBackend::create({{100ms, script::ToWindow{0, event::Focused{true}}},
                                     {1000ms, script::ToWindow{0, event::CloseRequested{}}}});
  auto loop = EventLoop<int>::create(rec.backend);
  std::vector<std::chrono::nanoseconds> seen;
  int step = 0;
  rec.on_resumed = [&](ActiveLoop& active) { rec.windows.push_back(*active.create_window({})); };
  rec.on_window = [&](ActiveLoop& active, std::uint32_t, const WindowEvent& e) {
    if (std::holds_alternative<event::CloseRequested>(e)) active.exit();
  };
  rec.on_about_to_wait = [&](ActiveLoop& active) {
    // The clock reads 0 at the first two steps because polling takes no time, then 40 ms at the
    // deadline. The third step asks for 540 ms, but the focus event at 100 ms comes first.
    seen.push_back(rec.backend->elapsed());
    switch (step++) {
      case 0: active.set_control_flow(ControlFlow::poll()); break;                              // stays at 0
      case 1: active.set_control_flow(ControlFlow::wait_until(active.now() + 40ms)); break;     // deadline first
      case 2: active.set_control_flow(ControlFlow::wait_until(active.now() + 500ms)); break;    // event first
      default: active.set_control_flow(ControlFlow::wait()); break;                             // next event
    }
  };
  loop->run(rec);
  const std::vector<std::chrono::nanoseconds> want = {0ms, 0ms, 40ms, 100ms};
  // At least, not exactly: the iteration that handles the close at 1000 ms adds one more reading.
  ASSERT_GE(seen.size(), want.size());
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 4), want);
  EXPECT_EQ(rec.backend->elapsed(), 1000ms);
  const std::vector<std::string> causes = {rec.log[3], rec.log[5], rec.log[7]};
  EXPECT_EQ(causes, (std::vector<std::string>{"new_events poll", "new_events timeout", "new_events cancelled"}));
  const auto& sleeps = rec.backend->sleeps();
  // Five iterations but four sleeps, as the loop does not sleep again once exit has been asked
  // for.
  ASSERT_EQ(sleeps.size(), 4u);
  EXPECT_EQ(sleeps[0].kind, ControlFlow::Kind::Poll);
  EXPECT_EQ(sleeps[1].kind, ControlFlow::Kind::WaitUntil);
  EXPECT_EQ(sleeps[3].kind, ControlFlow::Kind::Wait);
}

TEST(EventLoop, a_pending_redraw_keeps_the_loop_awake) {
  Recorder rec;
  rec.backend = FakeBackend::create({{5s, script::ToWindow{0, event::CloseRequested{}}}});
  auto loop = EventLoop<int>::create(rec.backend);
  int redraws = 0;
  rec.on_resumed = [&](ActiveLoop& active) {
    rec.windows.push_back(*active.create_window({}));
    rec.windows[0]->request_redraw();
  };
  rec.on_window = [&](ActiveLoop& active, std::uint32_t, const WindowEvent& e) {
    if (std::holds_alternative<event::CloseRequested>(e)) active.exit();
    // The count goes up only for redraw events. The first and second redraw ask for another and
    // the third does not, so the animation stops by itself.
    if (std::holds_alternative<event::RedrawRequested>(e) && ++redraws < 3) rec.windows[0]->request_redraw();
  };
  loop->run(rec);
  EXPECT_EQ(redraws, 3);
  const auto& sleeps = rec.backend->sleeps();
  // The test never sets a control flow, so the two polls come from the pending redraws alone. With
  // none left the loop waits, and the close at 5 s ends it without a fourth sleep.
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0].kind, ControlFlow::Kind::Poll) << "the animation's next frame comes at once";
  EXPECT_EQ(sleeps[1].kind, ControlFlow::Kind::Poll);
  EXPECT_EQ(sleeps[2].kind, ControlFlow::Kind::Wait);
}

TEST(EventLoop, ends_with_script_done_when_waiting_on_nothing) {
  Recorder rec;
  rec.backend = FakeBackend::create({{1ms, script::Suspend{}}, {2ms, script::Resume{}}});
  auto loop = EventLoop<int>::create(rec.backend);
  const RunResult result = loop->run(rec);
  // Nothing calls exit here: the run ends because the script is used up while the loop waits, and
  // the handler still gets its exiting call.
  EXPECT_EQ(result.ending, RunResult::Ending::ScriptDone);
  // The first "resumed" belongs to the start of the loop, the second to the script's entry at 2
  // ms.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"new_events init", "resumed", "about_to_wait",
                                               "new_events cancelled", "suspended", "about_to_wait",
                                               "new_events cancelled", "resumed", "about_to_wait", "exiting"}));
}

TEST(EventLoop, an_iteration_cap_stops_a_loop_that_never_sleeps) {
  Recorder rec;
  FakeBackend::Options options;
  // The handler keeps polling and never asks to exit, so the cap is what ends this run.
  options.iteration_cap = 50;
  rec.backend = FakeBackend::create({}, options);
  auto loop = EventLoop<int>::create(rec.backend);
  rec.on_about_to_wait = [](ActiveLoop& active) { active.set_control_flow(ControlFlow::poll()); };
  EXPECT_EQ(loop->run(rec).ending, RunResult::Ending::IterationCap);
  EXPECT_EQ(rec.backend->iterations(), 50u);
}

TEST(EventLoop, proxies_from_many_threads_lose_nothing_and_keep_each_threads_order) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  Recorder rec;
  FakeBackend::Options options;
  // The script is empty, so the loop has nothing to wait for but the senders; this leaves them
  // time to deliver before the run is given up as done.
  options.idle_wait = 20s;
  rec.backend = FakeBackend::create({}, options);
  auto loop = EventLoop<int>::create(rec.backend);
  // Touched only from the user_event hook, so it needs no lock; a thread's entry starts at 0 when
  // first looked up.
  std::map<int, int> next;  // thread → next expected sequence
  int received = 0;
  bool in_order = true;
  std::vector<std::thread> senders;
  rec.on_resumed = [&](ActiveLoop&) {
    for (int t = 0; t < kThreads; ++t) {
      // The proxy is taken on the loop's own thread, and each sender owns the one it captures.
      senders.emplace_back([proxy = loop->proxy(), t] {
        // Packs thread and sequence into one number: message 5 of thread 3 is 3000005, which
        // splits back into 3 and 5. This holds while kEach stays below a million.
        for (int i = 0; i < kEach; ++i) EXPECT_TRUE(proxy.send(t * 1'000'000 + i));
      });
    }
  };
  rec.on_user = [&](ActiveLoop& active, int value) {
    const int t = value / 1'000'000;
    // After the first mismatch the comparison is no longer evaluated, so the result stays false to
    // the end.
    in_order = in_order && value % 1'000'000 == next[t]++;
    // Exit is asked for only at message 16000, the last of 8 * 2000, so no send should fail
    // because the run has ended.
    if (++received == kThreads * kEach) active.exit();
  };
  // Recorder adds a line for each message, so room for them all is set aside before the run.
  rec.log.reserve(kThreads * kEach + 100);
  const RunResult result = loop->run(rec);
  // Must come before the vector goes out of scope, because destroying a thread that is still
  // joinable ends the program.
  for (auto& s : senders) s.join();
  EXPECT_EQ(result.ending, RunResult::Ending::Exited);
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_TRUE(in_order);
}

TEST(EventLoop, sends_fail_once_the_run_has_ended) {
  Recorder rec;
  rec.backend = FakeBackend::create({});
  auto loop = EventLoop<int>::create(rec.backend);
  // Taken while the loop is live, to show that a proxy handed out earlier fails after the run just
  // as a new one does.
  const Proxy<int> before = loop->proxy();
  rec.on_resumed = [](ActiveLoop& active) { active.exit(); };
  loop->run(rec);
  EXPECT_FALSE(before.send(1));
  EXPECT_FALSE(loop->proxy().send(2));
  // The same old proxy must also fail from another thread, not only from the one that ran the
  // loop.
  std::thread other([&] { EXPECT_FALSE(before.send(3)); });
  other.join();
}

TEST(EventLoop, the_fake_injects_every_window_event) {
  // Must follow the order of the variant's alternatives, since the last check expects event i to
  // have index i.
  const std::vector<WindowEvent> all = {
      event::Resized{{3, 4}},
      event::Moved{1, 2},
      event::CloseRequested{},
      event::Destroyed{},
      event::DroppedFile{"/tmp/a.tolvane"},
      event::HoveredFile{"/tmp/a"},
      event::HoveredFileCancelled{},
      event::Focused{true},
      event::KeyboardInput{.logical_key = CharacterKey{"a"}, .native_code = 4, .text = "a"},
      event::ModifiersChanged{{.shift = true}},
      event::Ime{"x"},
      event::CursorMoved{0, 1.5, 2.5},
      event::CursorEntered{},
      event::CursorLeft{},
      event::MouseWheel{0, event::PixelDelta{0.5, -3.0}, TouchPhase::Moved},
      event::MouseInput{0, ElementState::Pressed, MouseButton::Forward},
      event::PinchGesture{0, 0.25, TouchPhase::Started},
      event::RotationGesture{0, 12.5f, TouchPhase::Ended},
      event::PanGesture{0, 1, 2, TouchPhase::Moved},
      event::DoubleTapGesture{},
      event::TouchpadPressure{0, 0.5f, 1},
      event::AxisMotion{0, 1, 0.5},
      event::Touch{0, 99, TouchPhase::Cancelled, 10, 20},
      event::ScaleFactorChanged{2.0},
      event::ThemeChanged{true},
      event::Occluded{true},
      event::ActivationTokenDone{},
      event::RedrawRequested{},
  };
  // Fails when WindowEvent gains an alternative that has no entry in the list above.
  ASSERT_EQ(all.size(), std::variant_size_v<WindowEvent>);
  std::vector<ScriptEntry> script;
  // All entries are due at 1 ms, so the check of the order rests on the script's order and not on
  // time.
  for (const auto& e : all) script.push_back({1ms, script::ToWindow{0, e}});
  Recorder rec;
  rec.backend = FakeBackend::create(std::move(script));
  auto loop = EventLoop<int>::create(rec.backend);
  std::vector<std::size_t> kinds;
  rec.on_resumed = [&](ActiveLoop& active) { rec.windows.push_back(*active.create_window({})); };
  rec.on_window = [&](ActiveLoop&, std::uint32_t, const WindowEvent& e) { kinds.push_back(e.index()); };
  // CloseRequested and Destroyed come early in the list, yet the later events must still arrive:
  // neither ends the run by itself.
  loop->run(rec);
  ASSERT_EQ(kinds.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(kinds[i], i);
}

TEST(EventLoop, debug_forms_of_keys) {
  EXPECT_EQ(debug_string(LogicalKey{NamedKey{KeyCode::Space}}), "Named(Space)");
  EXPECT_EQ(debug_string(LogicalKey{NamedKey{KeyCode::F12}}), "Named(F12)");
  EXPECT_EQ(debug_string(LogicalKey{NamedKey{KeyCode::Unidentified}}), "Named(other)");
  // The quote inside the text gains a backslash, while the letter outside ASCII is printed as it
  // is.
  EXPECT_EQ(debug_string(LogicalKey{CharacterKey{"\"ñ"}}), "Character(\"\\\"ñ\")");
  EXPECT_EQ(debug_string(std::optional<std::string>("a")), "Some(\"a\")");
  EXPECT_EQ(debug_string(std::optional<std::string>()), "None");
}

// EXPECT_EXIT runs its statement in a child process, so the exit with code 101 does not end the
// test program; the last argument is matched against what the child wrote to standard error.
TEST(EventLoopDeathTest, refuses_a_second_live_loop_and_a_loop_off_the_main_thread) {
  EXPECT_EXIT(
      {
        auto first = EventLoop<int>::create(FakeBackend::create({}));
        auto second = EventLoop<int>::create(FakeBackend::create({}));
      },
      testing::ExitedWithCode(101), "an event loop already exists in this process");
  // Here no other loop exists, so the thread it is made on is the only reason to refuse.
  EXPECT_EXIT(
      {
        std::thread other([] { auto loop = EventLoop<int>::create(FakeBackend::create({})); });
        other.join();
      },
      testing::ExitedWithCode(101), "the event loop must be created on the main thread");
}

// The inner braces destroy the first loop before the second is made; with both alive the process
// would exit, as the death test above expects.
TEST(EventLoop, a_loop_may_be_made_again_once_the_last_one_is_gone) {
  { auto first = EventLoop<int>::create(FakeBackend::create({})); }
  auto again = EventLoop<int>::create(FakeBackend::create({}));
  EXPECT_NE(again, nullptr);
}
}  // namespace
