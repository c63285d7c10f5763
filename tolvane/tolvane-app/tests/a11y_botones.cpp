// An assistive client on the accessibility bus: starts the whiteboard, makes its window the size it
// is given, then lists every push button of the window with its box in window pixels, one
// "boton NAME|X Y W H" line each; with "cajón" pressed through the bus, lists them again after a
// "panel" line. Ends with 0 when every step was met, else 1 after a "fallo" line.

#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvel_ui/testing/cliente_a11y.hpp"

using namespace cliente_a11y;

namespace {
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
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s ANCHO ALTO PROGRAMA\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  if (atspi_init() < 0) return fail("atspi_init", -1);
  const pid_t app = start(argv[3]);
  if (app < 0) return fail("fork", -1);

  AtspiAccessible* application = wait_for([] { return application_named("quorvel"); });
  if (application == nullptr) return fail("no aparece la aplicación", app);
  AtspiAccessible* window = wait_for([&] {
    return find(application, [](AtspiAccessible* a) { return role_is(a, ATSPI_ROLE_FRAME); });
  });
  if (window == nullptr) return fail("no aparece la ventana", app);

  const std::string resize = "xdotool windowsize $(xdotool search --sync --pid " + std::to_string(app) +
                             " | head -n 1) " + std::to_string(width) + " " + std::to_string(height);
  if (std::system(resize.c_str()) != 0) return fail("xdotool windowsize", app);
  // The tree of a frame laid out at the new size: its buttons then stand inside that size.
  if (!wait_until([&] {
        atspi_accessible_clear_cache(window);
        AtspiAccessible* boton = button_named(window, "compartir");
        if (boton == nullptr) return false;
        const AtspiRect r = box_of(boton);
        g_object_unref(boton);
        return r.x >= 0 && r.x + r.width <= width;
      })) {
    return fail("la ventana no cambió de tamaño", app);
  }
  list_buttons(window);

  AtspiAccessible* cajon = button_named(window, "cajón");
  if (cajon == nullptr) return fail("no aparece cajón", app);
  AtspiAction* action = atspi_accessible_get_action_iface(cajon);
  if (action == nullptr || !atspi_action_do_action(action, 0, nullptr)) return fail("cajón no se pulsa", app);
  g_object_unref(action);
  g_object_unref(cajon);
  AtspiAccessible* nueva = wait_for([&] {
    atspi_accessible_clear_cache(window);
    return button_named(window, "nueva");
  });
  if (nueva == nullptr) return fail("el cajón no se abre", app);
  g_object_unref(nueva);
  std::printf("panel\n");
  list_buttons(window);

  g_object_unref(window);
  g_object_unref(application);
  stop(app);
  return 0;
}
