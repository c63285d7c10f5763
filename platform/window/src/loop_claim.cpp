/*
 * Allows one event loop at a time per process, on the main thread, through a single atomic flag
 * that is taken on claim and cleared on release.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/diag/fatal.hpp"
#include "platform/window/event_loop.hpp"

namespace platform::window::detail {
namespace {
std::atomic<bool> g_loop_alive{false};

// On Linux the main thread's id equals the process id.
bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }
}  // namespace

void check_can_claim() {
  if (!on_main_thread()) platform::diag::fatal("the event loop must be created on the main thread");
  if (g_loop_alive.load()) platform::diag::fatal("an event loop already exists in this process");
}

void claim_loop() {
  check_can_claim();
  // The exchange tests and sets in one step, so two claims that both passed the check cannot both
  // succeed.
  if (g_loop_alive.exchange(true)) platform::diag::fatal("an event loop already exists in this process");
}

void release_loop() { g_loop_alive.store(false); }
}  // namespace platform::window::detail
