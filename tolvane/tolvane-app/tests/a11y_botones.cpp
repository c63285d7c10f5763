// An assistive client on the accessibility bus: starts the whiteboard, makes its window the size it
// is given, then lists every push button of the window with its box in window pixels, one
// "boton NAME|X Y W H" line each; with "cajón" pressed through the bus, lists them again after a
// "panel" line. Ends with 0 when every step was met, else 1 after a "fallo" line.

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string take(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string name_of(AtspiAccessible* a) { return take(atspi_accessible_get_name(a, nullptr)); }
bool role_is(AtspiAccessible* a, AtspiRole role) { return atspi_accessible_get_role(a, nullptr) == role; }

/// Calls `visit` on every node below `a`, itself included, in pre-order.
void walk(AtspiAccessible* a, const std::function<void(AtspiAccessible*)>& visit, int depth = 0) {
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

/// The first node below `a` that `match` accepts, with a reference, or null.
AtspiAccessible* find(AtspiAccessible* a, const std::function<bool(AtspiAccessible*)>& match) {
  AtspiAccessible* found = nullptr;
  walk(a, [&](AtspiAccessible* n) {
    if (found == nullptr && match(n)) found = static_cast<AtspiAccessible*>(g_object_ref(n));
  });
  return found;
}

/// Asks `step` every 50 ms until it holds, for at most a minute.
bool wait_until(const std::function<bool()>& step) {
  const auto until = Clock::now() + 60s;
  while (Clock::now() < until) {
    if (step()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

AtspiAccessible* application_named(const char* name) {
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

/// The node's box in window pixels; all -1 without one.
AtspiRect box_of(AtspiAccessible* a) {
  AtspiRect box{-1, -1, -1, -1};
  AtspiComponent* component = atspi_accessible_get_component_iface(a);
  if (component == nullptr) return box;
  if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr)) {
    box = *r;
    g_free(r);
  }
  g_object_unref(component);
  return box;
}

void list_buttons(AtspiAccessible* window) {
  atspi_accessible_clear_cache(window);
  walk(window, [](AtspiAccessible* a) {
    if (!role_is(a, ATSPI_ROLE_PUSH_BUTTON)) return;
    const AtspiRect r = box_of(a);
    std::printf("boton %s|%d %d %d %d\n", name_of(a).c_str(), r.x, r.y, r.width, r.height);
  });
  std::fflush(stdout);
}

int fail(const char* why, pid_t app) {
  std::printf("fallo %s\n", why);
  std::fflush(stdout);
  if (app > 0) {
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
  }
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s ANCHO ALTO PROGRAMA\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  if (atspi_init() < 0) return fail("atspi_init", -1);
  std::fflush(stdout);
  const pid_t app = fork();
  if (app < 0) return fail("fork", -1);
  if (app == 0) {
    execl(argv[3], argv[3], static_cast<char*>(nullptr));
    _exit(127);
  }

  AtspiAccessible* application = nullptr;
  if (!wait_until([&] { return (application = application_named("quorvel")) != nullptr; })) {
    return fail("no aparece la aplicación", app);
  }
  AtspiAccessible* window = nullptr;
  if (!wait_until([&] {
        window = find(application, [](AtspiAccessible* a) { return role_is(a, ATSPI_ROLE_FRAME); });
        return window != nullptr;
      })) {
    return fail("no aparece la ventana", app);
  }

  const std::string resize = "xdotool windowsize $(xdotool search --sync --pid " + std::to_string(app) +
                             " | head -n 1) " + std::to_string(width) + " " + std::to_string(height);
  if (std::system(resize.c_str()) != 0) return fail("xdotool windowsize", app);
  // The tree of a frame laid out at the new size: its buttons then stand inside that size.
  if (!wait_until([&] {
        atspi_accessible_clear_cache(window);
        AtspiAccessible* boton = find(window, [](AtspiAccessible* a) {
          return role_is(a, ATSPI_ROLE_PUSH_BUTTON) && name_of(a) == "compartir";
        });
        if (boton == nullptr) return false;
        const AtspiRect r = box_of(boton);
        g_object_unref(boton);
        return r.x >= 0 && r.x + r.width <= width;
      })) {
    return fail("la ventana no cambió de tamaño", app);
  }
  list_buttons(window);

  AtspiAccessible* cajon = find(window, [](AtspiAccessible* a) {
    return role_is(a, ATSPI_ROLE_PUSH_BUTTON) && name_of(a) == "cajón";
  });
  if (cajon == nullptr) return fail("no aparece cajón", app);
  AtspiAction* action = atspi_accessible_get_action_iface(cajon);
  if (action == nullptr || !atspi_action_do_action(action, 0, nullptr)) return fail("cajón no se pulsa", app);
  g_object_unref(action);
  g_object_unref(cajon);
  if (!wait_until([&] {
        atspi_accessible_clear_cache(window);
        AtspiAccessible* nueva = find(window, [](AtspiAccessible* a) {
          return role_is(a, ATSPI_ROLE_PUSH_BUTTON) && name_of(a) == "nueva";
        });
        if (nueva != nullptr) g_object_unref(nueva);
        return nueva != nullptr;
      })) {
    return fail("el cajón no se abre", app);
  }
  std::printf("panel\n");
  list_buttons(window);

  g_object_unref(window);
  g_object_unref(application);
  kill(app, SIGTERM);
  waitpid(app, nullptr, 0);
  return 0;
}
