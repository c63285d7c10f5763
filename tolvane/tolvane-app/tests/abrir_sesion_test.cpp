/*
 * Runs two whiteboards in one process that talk over real sockets, each with its own inbox for
 * what its network thread posts. The test takes messages from an inbox and feeds them to the model
 * by hand, so it decides when each side learns of an event.
 */
#include "tolvane_app/abrir_sesion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "apoyo.hpp"
#include "buzon.hpp"
#include "tolvane_app/update.hpp"

namespace {
using namespace tolvane_app;
using namespace std::chrono_literals;
using tolvane_app::testing::Buzon;
using tolvane_app::testing::Testigo;

/// A whiteboard with an open session posting into its inbox.
struct Pizarra {
  Buzon buzon;
  std::future<void> soltado;
  Modelo modelo = tolvane_app::prueba::modelo_en(".");

  // The future has to be taken before the witness moves into the handle. It becomes ready once the
  // last copy of that handle is gone, which is how the test sees the thread end.
  void abrir() {
    auto testigo = std::make_shared<Testigo>();
    soltado = testigo->soltado.get_future();
    auto ui = buzon.handle(std::move(testigo));
    modelo = abrir_sesion(std::move(modelo), ui);
  }
  // Runs one update with an inert handle, so nothing the update posts through it reaches the
  // inbox.
  void con(Msg mensaje) {
    auto inerte = quorvel_ui::Handle<Msg>::inert();
    modelo = actualizar(std::move(modelo), std::move(mensaje), inerte);
  }
};

TEST(RedAislada, a_session_opens_listens_everywhere_carries_the_board_and_ends_when_dropped) {
  if (!std::getenv("RED_AISLADA")) GTEST_SKIP() << "listens on every interface: runs in its own network namespace";
  Pizarra a, b;
  a.abrir();
  ASSERT_TRUE(a.modelo.sesion.has_value());
  EXPECT_EQ(debug_string(*a.modelo.sesion), R"(Sesion { direccion: "abriendo…", pares: 0 })");
  EXPECT_EQ(a.modelo.estado, "abriendo sesión…");
  ASSERT_TRUE(a.modelo.identidad.has_value());
  b.abrir();

  // Only loopback exists here, so that is the address every interface gives.
  const auto abierta = b.buzon.esperar<msg::SesionAbierta>();
  ASSERT_TRUE(abierta.has_value());
  EXPECT_EQ(abierta->direccion.rfind("/ip4/127.0.0.1/tcp/", 0), 0u) << abierta->direccion;
  EXPECT_NE(abierta->direccion.find("/p2p/"), std::string::npos);
  b.con(*abierta);
  EXPECT_EQ(b.modelo.sesion->direccion, abierta->direccion);

  // The stroke is added before A joins, so it belongs to the board A brings along.
  const auto id = a.modelo.replica.agregar(tolvane_core::Trazo{.puntos = {{1, 2}, {3, 4}}, .grosor = 2});
  a.modelo.entrada_union.push_str(abierta->direccion);
  a.con(msg::Unirse{});
  // What A sent waits in B until B joins A back.
  EXPECT_TRUE(b.buzon.esperar<msg::Esperando>([](const msg::Esperando& e) { return e.pares == 1; }));
  // Checked only after Esperando has arrived, when A is known to have reached B.
  EXPECT_EQ(b.buzon.cuantos<msg::Remoto>(), 0u);
  const auto abierta_a = a.buzon.esperar<msg::SesionAbierta>();
  ASSERT_TRUE(abierta_a.has_value());
  b.modelo.entrada_union.push_str(abierta_a->direccion);
  b.con(msg::Unirse{});
  // Waits for a board that holds A's stroke; a Remoto without it does not count.
  const auto remoto = b.buzon.esperar<msg::Remoto>([&](const msg::Remoto& r) { return r.doc.get(id) != nullptr; });
  ASSERT_TRUE(remoto.has_value());
  b.con(*remoto);
  EXPECT_EQ(b.modelo.replica.doc.get(id) != nullptr, true);
  a.con(msg::Puntero{40, 30});
  const auto puntero = b.buzon.esperar<msg::Presencia>();
  ASSERT_TRUE(puntero.has_value());
  EXPECT_EQ(puntero->autor, a.modelo.identidad->publica);

  // Dropping the sessions ends both network threads, which let go of every copy of their handle.
  a.modelo.sesion.reset();
  b.modelo.sesion.reset();
  // The time limit turns a thread that never ends into a failed check instead of a test that
  // hangs.
  EXPECT_EQ(a.soltado.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(b.soltado.wait_for(20s), std::future_status::ready);
}
}  // namespace
