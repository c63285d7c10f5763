#pragma once

// What every assistive client of the tests does on the accessibility bus: start the program under
// test, find its application among the desktop's, look for nodes in its tree, wait for the tree to
// show a step, and end the program when done or failed. Each client is a program of its own that
// links only the bus's client library, so all of it is inline.

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace cliente_a11y {
/// The text, freed.
inline std::string take(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

inline std::string name_of(AtspiAccessible* a) { return take(atspi_accessible_get_name(a, nullptr)); }
inline bool role_is(AtspiAccessible* a, AtspiRole role) { return atspi_accessible_get_role(a, nullptr) == role; }

/// Calls `visit` on every node below `a`, itself included, in pre-order, at most 32 levels down.
inline void walk(AtspiAccessible* a, const std::function<void(AtspiAccessible*)>& visit, int depth = 0) {
  visit(a);
  if (depth > 32) return;
  const gint n = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr);
    if (child == nullptr) continue;
    walk(child, visit, depth + 1);
    g_object_unref(child);
  }
}

/// The first node below `a` (itself included) that `match` accepts, in pre-order, with a reference,
/// or null.
inline AtspiAccessible* find(AtspiAccessible* a, const std::function<bool(AtspiAccessible*)>& match, int depth = 0) {
  if (match(a)) return static_cast<AtspiAccessible*>(g_object_ref(a));
  if (depth > 32) return nullptr;
  const gint n = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr);
    if (child == nullptr) continue;
    AtspiAccessible* found = find(child, match, depth + 1);
    g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

/// The first push button below `a` called `name`, with a reference, or null.
inline AtspiAccessible* button_named(AtspiAccessible* a, const std::string& name) {
  return find(a, [&](AtspiAccessible* n) { return role_is(n, ATSPI_ROLE_PUSH_BUTTON) && name_of(n) == name; });
}

/// Asks `step` every 50 ms until it holds, for at most a minute.
inline bool wait_until(const std::function<bool()>& step) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (step()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

/// Asks `step` every 50 ms until it gives a node, for at most a minute; that node, or null.
inline AtspiAccessible* wait_for(const std::function<AtspiAccessible*()>& step) {
  AtspiAccessible* found = nullptr;
  wait_until([&] { return (found = step()) != nullptr; });
  return found;
}

/// The desktop's application called `name`, with a reference, or null.
inline AtspiAccessible* application_named(const char* name) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  const gint n = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < n && found == nullptr; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (name_of(app) == name) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

/// Starts `program` with no arguments; its process id, or -1 when it could not be forked. What the
/// client printed so far is flushed first, so the child does not print it again.
inline pid_t start(const char* program) {
  std::fflush(stdout);
  const pid_t app = fork();
  if (app == 0) {
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  return app;
}

/// Flushes what the client printed, then asks the program to end and waits for it.
inline void stop(pid_t app) {
  std::fflush(stdout);
  kill(app, SIGTERM);
  waitpid(app, nullptr, 0);
}

/// Reports the step that was not met as a "fallo" line, kills the program when there is one
/// (`app` > 0), and gives the client's exit status.
inline int fail(const char* why, pid_t app) {
  std::printf("fallo %s\n", why);
  std::fflush(stdout);
  if (app > 0) {
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
  }
  return 1;
}
}  // namespace cliente_a11y
