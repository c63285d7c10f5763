// An assistive client on the accessibility bus: starts the program it is given, finds its
// application and window among the desktop's, reads the first button it meets, presses it, and
// waits for the tree to show the count the press made. What it reads goes to standard output,
// one finding a line; it ends with 0 when every step was met, else 1.

#include <atspi/atspi.h>

#include <cstdio>

#include "quorvel_ui/testing/cliente_a11y.hpp"

using namespace cliente_a11y;

namespace {
void print_extents(const char* what, AtspiAccessible* a, AtspiCoordType type) {
  AtspiComponent* component = atspi_accessible_get_component_iface(a);
  if (component == nullptr) {
    std::printf("%s sin componente\n", what);
    return;
  }
  AtspiRect* r = atspi_component_get_extents(component, type, nullptr);
  if (r != nullptr) std::printf("%s %d %d %d %d\n", what, r->x, r->y, r->width, r->height);
  g_free(r);
  g_object_unref(component);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s PROGRAMA\n", argv[0]);
    return 2;
  }
  if (atspi_init() < 0) return fail("atspi_init", -1);
  const pid_t app = start(argv[1]);
  if (app < 0) return fail("fork", -1);

  AtspiAccessible* application = wait_for([] { return application_named("quorvel"); });
  if (application == nullptr) return fail("no aparece la aplicación", app);
  std::printf("aplicacion %s\n", name_of(application).c_str());

  AtspiAccessible* window = wait_for([&] {
    return find(application, [](AtspiAccessible* a) { return role_is(a, ATSPI_ROLE_FRAME); });
  });
  if (window == nullptr) return fail("no aparece la ventana", app);
  std::printf("ventana %s\n", name_of(window).c_str());

  AtspiAccessible* button = wait_for([&] {
    return find(window, [](AtspiAccessible* a) { return role_is(a, ATSPI_ROLE_PUSH_BUTTON); });
  });
  if (button == nullptr) return fail("no aparece el botón", app);
  std::printf("boton %s\n", name_of(button).c_str());
  std::printf("rol %s\n", take(atspi_accessible_get_role_name(button, nullptr)).c_str());
  print_extents("caja ventana", button, ATSPI_COORD_TYPE_WINDOW);
  print_extents("caja pantalla", button, ATSPI_COORD_TYPE_SCREEN);
  print_extents("ventana pantalla", window, ATSPI_COORD_TYPE_SCREEN);

  AtspiAction* action = atspi_accessible_get_action_iface(button);
  if (action == nullptr) return fail("el botón no tiene acciones", app);
  std::printf("acciones %d %s\n", atspi_action_get_n_actions(action, nullptr),
              take(atspi_action_get_action_name(action, 0, nullptr)).c_str());
  if (!atspi_action_do_action(action, 0, nullptr)) return fail("do_action", app);
  g_object_unref(action);

  // The press reaches the model, whose next frame renames the label.
  AtspiAccessible* label = wait_for([&]() -> AtspiAccessible* {
    atspi_accessible_clear_cache(window);
    return find(window, [](AtspiAccessible* a) { return role_is(a, ATSPI_ROLE_LABEL) && name_of(a) == "valor 1"; });
  });
  if (label == nullptr) return fail("la etiqueta no muestra la pulsación", app);
  std::printf("etiqueta %s\n", name_of(label).c_str());

  g_object_unref(label);
  g_object_unref(button);
  g_object_unref(window);
  g_object_unref(application);
  stop(app);
  return 0;
}
