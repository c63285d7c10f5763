#include "tolvane_app/bucle_sesion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "buzon.hpp"
#include "format/cable/hash.hpp"
#include "otro_peer.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "tolvane_net/ed25519.hpp"
#include "tolvane_net/marco.hpp"
#include "tolvane_net/testing/unir.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace {
// However this binary is started, its nodes never announce themselves on the LAN. Set before main,
// while there is still only one thread.
const bool kLanOff = [] {
  ::setenv("PENDREL_NO_MDNS", "1", 1);
  return true;
}();

using namespace tolvane_app;
using tolvane_app::prueba::otro_peer;
using tolvane_app::testing::Buzon;
using tolvane_net::testing::unir;
using namespace std::chrono_literals;
namespace p2p = platform::p2p;

constexpr const char* kLoopback = "/ip4/127.0.0.1/tcp/0";

/// One side of a session: its loop, the UI's end of the command channel and the UI's inbox.
struct Lado {
  Buzon buzon;
  tolvane_net::Identidad identidad;
  std::optional<platform::channel::Sender<Mando>> mandos;
  std::future<void> fin;

  void mandar(Mando mando) { mandos->send(std::move(mando)); }
  void publicar(const tolvane_core::Tolvane& replica) {
    mandar(mando::Publicar{std::make_unique<tolvane_core::Tolvane>(replica)});
  }
  /// The shareable address the loop reported.
  std::string direccion() {
    const auto abierta = buzon.esperar<msg::SesionAbierta>();
    EXPECT_TRUE(abierta.has_value()) << "no address was reported";
    return abierta ? abierta->direccion : std::string();
  }
};

format::Bytes32 semilla(std::uint8_t n) {
  format::Bytes32 s{};
  s[0] = n;
  return s;
}

tolvane_core::Elemento trazo(float x) {
  return tolvane_core::Trazo{.puntos = {{x, 10}, {x + 5, 20}}, .color = tolvane_core::Color{200, 10, 10, 255}, .grosor = 3};
}

tolvane_net::Presencia presencia(std::string nombre) {
  return {.nombre = std::move(nombre), .x = 12.5f, .y = -3, .color = {1, 2, 3, 255}, .dibujando = true};
}

auto con(tolvane_core::ElementoId id) {
  return [id](const msg::Remoto& r) { return r.doc.get(id) != nullptr; };
}

/// The port of a loopback address text "/ip4/127.0.0.1/tcp/<port>/p2p/<id>".
std::uint16_t puerto_de(const std::string& direccion) {
  const auto desde = direccion.find("/tcp/") + 5;
  return static_cast<std::uint16_t>(std::stoi(direccion.substr(desde, direccion.find('/', desde) - desde)));
}

/// A TCP relay on loopback to another loopback port. Once cut, it moves no byte either way and
/// keeps every connection open: a link that drops packets, with no reset to tell either side. Once
/// mended, the connections it kept end and new ones are relayed again.
class Enlace {
 public:
  Enlace(asio::any_io_executor ex, std::uint16_t destino)
      : strand_(asio::make_strand(ex)), acceptor_(strand_, {asio::ip::address_v4::loopback(), 0}),
        estado_(std::make_shared<Estado>()) {
    asio::co_spawn(strand_, servir(acceptor_, destino, estado_), asio::detached);
  }
  std::uint16_t puerto() const { return acceptor_.local_endpoint().port(); }
  void cortar() { estado_->cortado = true; }
  void reparar() {
    // The sockets belong to the relay's strand: they are closed there.
    std::promise<void> hecho;
    asio::post(strand_, [&] {
      const std::lock_guard lock(estado_->mutex);
      estado_->cortado = false;
      for (const auto& s : estado_->abiertos) {
        std::error_code ignorado;
        s->close(ignorado);
      }
      estado_->abiertos.clear();
      hecho.set_value();
    });
    hecho.get_future().wait();
  }

 private:
  struct Estado {
    std::atomic<bool> cortado{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> abiertos;  // kept open once cut
  };
  static asio::awaitable<void> pasar(std::shared_ptr<asio::ip::tcp::socket> de, std::shared_ptr<asio::ip::tcp::socket> a,
                                     std::shared_ptr<Estado> estado) {
    std::array<std::uint8_t, 16384> trozo{};
    for (;;) {
      std::error_code ec;
      const auto n = co_await de->async_read_some(asio::buffer(trozo), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || estado->cortado) co_return;
      co_await asio::async_write(*a, asio::buffer(trozo, n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }
  static asio::awaitable<void> servir(asio::ip::tcp::acceptor& acceptor, std::uint16_t destino, std::shared_ptr<Estado> estado) {
    for (;;) {
      auto ex = co_await asio::this_coro::executor;
      auto entrante = std::make_shared<asio::ip::tcp::socket>(co_await acceptor.async_accept(asio::use_awaitable));
      auto saliente = std::make_shared<asio::ip::tcp::socket>(ex);
      std::error_code ec;
      co_await saliente->async_connect({asio::ip::address_v4::loopback(), destino},
                                       asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      {
        const std::lock_guard lock(estado->mutex);
        estado->abiertos.push_back(entrante);
        estado->abiertos.push_back(saliente);
      }
      asio::co_spawn(ex, pasar(entrante, saliente, estado), asio::detached);
      asio::co_spawn(ex, pasar(saliente, entrante, estado), asio::detached);
    }
  }
  asio::strand<asio::any_io_executor> strand_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Estado> estado_;
};

/// Session loops on one runtime, on loopback; the runtime stops before the sides go away.
class Red : public ::testing::Test {
 protected:
  Lado& lado(std::uint8_t n, std::string escucha = kLoopback, tolvane_net::PlazoMarco plazo = {}) {
    auto& l = lados_.emplace_back();
    l.identidad = tolvane_net::ed25519::identidad(semilla(n));
    auto canal = platform::channel::make_channel<Mando>();
    l.mandos.emplace(std::move(canal.first));
    l.fin = asio::co_spawn(asio::make_strand(rt_.executor()),
                           bucle_sesion(rt_.executor(), std::move(canal.second), l.buzon.handle(), l.identidad,
                                        std::move(escucha), plazo),
                           asio::use_future);
    return l;
  }

  /// A, joined to B only through a relay, sends B a stroke that B holds, having not joined A; the
  /// relay then goes silent with no reset, and A reports B not reached by the stroke it sends next.
  struct Cortada {
    Lado& a;
    Lado& b;
    std::string addr_b;
    std::unique_ptr<Enlace> enlace;
    tolvane_core::Tolvane replica;
    tolvane_core::ElementoId perdido{};
  };
  void cortar_tras_un_trazo() {
    auto& a = lado(1, kLoopback, tolvane_net::PlazoMarco{.base = 1500ms});
    auto& b = lado(2);
    const auto addr_b = b.direccion();
    auto& c = cortada_.emplace(Cortada{.a = a,
                                       .b = b,
                                       .addr_b = addr_b,
                                       .enlace = std::make_unique<Enlace>(rt_.executor(), puerto_de(addr_b)),
                                       .replica = tolvane_core::Tolvane::nueva(3)});
    a.mandar(mando::Conectar{
        fmt::format("/ip4/127.0.0.1/tcp/{}/p2p/{}", c.enlace->puerto(), *tolvane_net::peer_de_addr(c.addr_b))});
    c.replica.agregar(trazo(0));
    a.publicar(c.replica);
    ASSERT_TRUE(b.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 1; }));
    // B's answer that it took the board comes back just after it; the link is cut once it is in.
    std::this_thread::sleep_for(300ms);
    c.enlace->cortar();
    c.perdido = c.replica.agregar(trazo(10));
    a.publicar(c.replica);
    ASSERT_TRUE(a.buzon.esperar<msg::SinRespuesta>([](const auto& s) { return s.pares == 1; }, 10s));
  }

  std::list<Lado> lados_;
  p2p_test::Runtime rt_;
  std::optional<Cortada> cortada_;
};

TEST_F(Red, the_address_is_reported_and_boards_changes_and_presence_reach_the_joined_peer) {
  auto& a = lado(1);
  auto& b = lado(2);
  const auto addr_a = a.direccion();
  const auto addr_b = b.direccion();
  EXPECT_EQ(addr_a.rfind("/ip4/127.0.0.1/tcp/", 0), 0u) << addr_a;
  EXPECT_NE(addr_a.find("/p2p/"), std::string::npos) << addr_a;
  EXPECT_TRUE(tolvane_net::peer_de_addr(addr_a).has_value());
  EXPECT_NE(addr_a, addr_b);

  auto replica = tolvane_core::Tolvane::nueva(3);
  const auto primero = replica.agregar(trazo(0));
  a.mandar(mando::Conectar{addr_b});
  a.publicar(replica);
  // B has not joined A: what A sent waits, counted, until B joins A back.
  EXPECT_TRUE(b.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 1; }));
  EXPECT_EQ(b.buzon.cuantos<msg::Remoto>(), 0u);
  b.mandar(mando::Conectar{addr_a});
  const auto completo = b.buzon.esperar<msg::Remoto>(con(primero));
  ASSERT_TRUE(completo.has_value());
  EXPECT_EQ(completo->doc, replica.doc);
  EXPECT_TRUE(b.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 0; }));

  // The next publication carries only what changed.
  const auto segundo = replica.agregar(trazo(50));
  a.publicar(replica);
  const auto delta = b.buzon.esperar<msg::Remoto>(con(segundo));
  ASSERT_TRUE(delta.has_value());
  EXPECT_EQ(delta->doc.len(), 1u);
  EXPECT_EQ(*delta->doc.get(segundo), trazo(50));

  a.mandar(mando::Presencia{presencia("ana")});
  const auto puntero = b.buzon.esperar<msg::Presencia>();
  ASSERT_TRUE(puntero.has_value());
  EXPECT_EQ(puntero->autor, a.identidad.publica);
  EXPECT_EQ(puntero->presencia, presencia("ana"));

  // B joined A back, so what B sends reaches A too.
  b.mandar(mando::Presencia{presencia("beto")});
  const auto de_b = a.buzon.esperar<msg::Presencia>();
  ASSERT_TRUE(de_b.has_value());
  EXPECT_EQ(de_b->presencia, presencia("beto"));
  EXPECT_EQ(de_b->par, *tolvane_net::peer_de_addr(addr_b));
}

TEST_F(Red, a_peer_is_listed_once_and_one_that_joined_this_side_waits_and_is_not_served) {
  auto& a = lado(1);
  auto& b = lado(2);
  auto& c = lado(3);
  const auto addr_a = a.direccion();
  const auto addr_b = b.direccion();

  // C joins A: A holds what C sends, since A never joined C.
  auto de_c = tolvane_core::Tolvane::nueva(5);
  de_c.agregar(trazo(7));
  c.mandar(mando::Conectar{addr_a});
  c.publicar(de_c);
  EXPECT_TRUE(a.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 1; }));

  // A and B join each other; A twice.
  b.mandar(mando::Conectar{addr_a});
  auto de_a = tolvane_core::Tolvane::nueva(3);
  const auto id_a = de_a.agregar(trazo(1));
  a.mandar(mando::Conectar{addr_b});
  a.mandar(mando::Conectar{addr_b});
  a.publicar(de_a);
  a.mandar(mando::Presencia{presencia("ana")});
  // Each command's sends end once the peer has taken them, so the presence comes after every copy.
  EXPECT_TRUE(b.buzon.esperar<msg::Presencia>());
  EXPECT_EQ(b.buzon.cuantos<msg::Remoto>(con(id_a)), 1u);
  EXPECT_EQ(c.buzon.cuantos<msg::Remoto>() + c.buzon.cuantos<msg::Presencia>(), 0u);
  EXPECT_EQ(a.buzon.cuantos<msg::Remoto>(), 0u);
}

// A joined peer whose link goes silent holds up only its own sends: the peer joined after it gets
// every stroke and pointer at once, and the panel counts the silent one as not reached.
TEST_F(Red, a_peer_cut_off_without_a_reset_delays_no_other_peer) {
  const tolvane_net::PlazoMarco plazo{.base = 1500ms};
  auto& a = lado(1, kLoopback, plazo);
  auto& b = lado(2);
  auto& c = lado(3);
  const auto addr_b = b.direccion();
  const auto addr_c = c.direccion();
  const auto addr_a = a.direccion();
  Enlace enlace(rt_.executor(), puerto_de(addr_c));
  const auto peer_c = tolvane_net::peer_de_addr(addr_c);
  ASSERT_TRUE(peer_c.has_value());
  const auto via_enlace = fmt::format("/ip4/127.0.0.1/tcp/{}/p2p/{}", enlace.puerto(), *peer_c);

  auto replica = tolvane_core::Tolvane::nueva(3);
  const auto antes = replica.agregar(trazo(0));
  // B merges what A sends, having joined A; C only holds it, so the link stays its one way to A.
  b.mandar(mando::Conectar{addr_a});
  a.mandar(mando::Conectar{via_enlace});
  a.mandar(mando::Conectar{addr_b});
  a.publicar(replica);
  ASSERT_TRUE(c.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 1; }));
  ASSERT_TRUE(b.buzon.esperar<msg::Remoto>(con(antes)));

  enlace.cortar();
  std::chrono::nanoseconds peor{0};
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const auto id = replica.agregar(trazo(10.0F * static_cast<float>(i)));
    const auto enviado = std::chrono::steady_clock::now();
    a.publicar(replica);
    a.mandar(mando::Presencia{presencia(fmt::format("ana {}", i))});
    EXPECT_TRUE(b.buzon.esperar<msg::Remoto>(con(id), 1s));
    EXPECT_TRUE(b.buzon.esperar<msg::Presencia>([&](const auto& p) { return p.presencia.nombre == fmt::format("ana {}", i); }, 1s));
    peor = std::max(peor, std::chrono::steady_clock::now() - enviado);
  }
  EXPECT_LT(peor, 1s);
  std::printf("slowest stroke and pointer to the peer beside a cut-off one: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(peor).count()));
  const auto sin_respuesta = a.buzon.esperar<msg::SinRespuesta>([](const auto& s) { return s.pares == 1; }, 10s);
  EXPECT_TRUE(sin_respuesta.has_value());
  EXPECT_TRUE(a.buzon.esperar<msg::Estado>(
      [&](const auto& e) { return e.texto.starts_with(fmt::format("no se pudo llegar a {}: ", via_enlace)); }, 1s));
  EXPECT_EQ(c.buzon.cuantos<msg::Presencia>(), 0u);

  // The cut peer's sender keeps only the newest of what waits, and B is still served at once.
  const auto ultimo = replica.agregar(trazo(99));
  const auto enviado = std::chrono::steady_clock::now();
  a.publicar(replica);
  EXPECT_TRUE(b.buzon.esperar<msg::Remoto>(con(ultimo), 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - enviado, 1s);
  EXPECT_EQ(a.buzon.cuantos<msg::SinRespuesta>([](const auto& s) { return s.pares != 1; }), 0u);
}

// A board whose send failed may never have arrived; the next one that reaches the peer carries it.
TEST_F(Red, after_a_failed_send_the_next_board_that_arrives_is_the_whole_board) {
  cortar_tras_un_trazo();
  if (HasFatalFailure()) return;
  auto& [a, b, addr_b, enlace, replica, perdido] = *cortada_;
  enlace->reparar();
  const auto despues = replica.agregar(trazo(20));
  // A send right after the mend may still go out on the connection that ended.
  bool alcanzado = false;
  for (int i = 0; i < 10 && !alcanzado; ++i) {
    a.publicar(replica);
    alcanzado = a.buzon.esperar<msg::SinRespuesta>([](const auto& s) { return s.pares == 0; }, 2s).has_value();
  }
  ASSERT_TRUE(alcanzado) << "B was never reached again";

  // What B then merges, in the order it arrived, is A's board.
  b.mandar(mando::Conectar{a.direccion()});
  ASSERT_TRUE(b.buzon.esperar<msg::Remoto>(con(despues)));
  tolvane_core::Documento en_b;
  b.buzon.cuantos<msg::Remoto>([&](const msg::Remoto& r) {
    en_b = en_b.join(r.doc);
    return true;
  });
  EXPECT_NE(en_b.get(perdido), nullptr) << "the stroke whose send failed never arrived";
  EXPECT_EQ(en_b, replica.doc);
}

// A peer that a link left behind is brought up to date once the link is back, with no new change.
TEST_F(Red, a_peer_reached_again_gets_the_board_it_missed_with_nothing_drawn_since) {
  cortar_tras_un_trazo();
  if (HasFatalFailure()) return;
  auto& [a, b, addr_b, enlace, replica, perdido] = *cortada_;
  enlace->reparar();
  ASSERT_TRUE(a.buzon.esperar<msg::SinRespuesta>([](const auto& s) { return s.pares == 0; }, 30s))
      << "B was never reached again";
  b.mandar(mando::Conectar{a.direccion()});
  EXPECT_TRUE(b.buzon.esperar<msg::Remoto>(con(perdido))) << "the stroke drawn while the link was down";
}

// A link that went silent for good is let go: joined again at its own address, the peer is reached
// there, though the silent connection was never reset.
TEST_F(Red, a_peer_joined_again_elsewhere_after_its_link_went_silent_is_reached) {
  cortar_tras_un_trazo();
  if (HasFatalFailure()) return;
  auto& [a, b, addr_b, enlace, replica, perdido] = *cortada_;
  a.mandar(mando::Conectar{addr_b});
  ASSERT_TRUE(a.buzon.esperar<msg::SinRespuesta>([](const auto& s) { return s.pares == 0; }, 30s))
      << "B was never reached at its own address";
  b.mandar(mando::Conectar{a.direccion()});
  EXPECT_TRUE(b.buzon.esperar<msg::Remoto>(con(perdido))) << "the stroke drawn while the link was silent";
}

/// A TCP listener on loopback that answers every connection with bytes of another protocol.
class OtroProtocolo {
 public:
  explicit OtroProtocolo(asio::any_io_executor ex) : acceptor_(ex, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(ex, servir(acceptor_), asio::detached);
  }
  std::uint16_t puerto() const { return acceptor_.local_endpoint().port(); }

 private:
  static asio::awaitable<void> servir(asio::ip::tcp::acceptor& acceptor) {
    static constexpr std::string_view kRespuesta = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      co_await asio::async_write(socket, asio::buffer(kRespuesta), asio::use_awaitable);
    }
  }
  asio::ip::tcp::acceptor acceptor_;
};

std::uint16_t puerto_cerrado(asio::any_io_executor ex) {
  asio::ip::tcp::acceptor a(ex, {asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

TEST_F(Red, bad_join_addresses_give_a_clear_status_and_the_session_keeps_working) {
  auto& a = lado(1);
  auto& b = lado(2);
  const OtroProtocolo http(rt_.executor());
  const auto addr_b = b.direccion();
  const auto addr_a = a.direccion();
  b.mandar(mando::Conectar{addr_a});

  const auto cerrado = fmt::format("/ip4/127.0.0.1/tcp/{}/p2p/{}", puerto_cerrado(rt_.executor()), otro_peer());
  const auto ajeno = fmt::format("/ip4/127.0.0.1/tcp/{}/p2p/{}", http.puerto(), otro_peer());
  const struct {
    std::string direccion;
    std::string estado;  // what the status line starts with
  } casos[] = {
      {"hola", "dirección inválida: nodo libp2p: multiaddr inválida: "},
      {"/ip4/127.0.0.1/tcp/4001", "dirección inválida: nodo libp2p: la multiaddr no trae /p2p/<peer-id>"},
      {cerrado, fmt::format("no se pudo llegar a {}: abrir stream: i/o error: connect {}: ", cerrado, cerrado)},
      {ajeno, fmt::format("no se pudo llegar a {}: abrir stream: ", ajeno)},
  };
  auto replica = tolvane_core::Tolvane::nueva(3);
  for (const auto& caso : casos) a.mandar(mando::Conectar{caso.direccion});
  a.publicar(replica);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.direccion);
    EXPECT_TRUE(a.buzon.esperar<msg::Estado>([&](const auto& e) { return e.texto.starts_with(caso.estado); }));
  }

  // The good peer joined after them is served, and a peer that keeps failing is reported once.
  a.mandar(mando::Conectar{addr_b});
  const auto id = replica.agregar(trazo(3));
  a.publicar(replica);
  a.mandar(mando::Presencia{presencia("ana")});
  EXPECT_TRUE(b.buzon.esperar<msg::Remoto>(con(id)));
  EXPECT_TRUE(b.buzon.esperar<msg::Presencia>());
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.direccion);
    EXPECT_EQ(a.buzon.cuantos<msg::Estado>([&](const auto& e) { return e.texto.starts_with(caso.estado); }), 1u);
  }
}

TEST_F(Red, without_a_listener_the_reason_is_shown_and_joining_still_works) {
  auto& a = lado(1, "/ip4/127.0.0.1/udp/0");
  auto& b = lado(2);
  const auto estado = a.buzon.esperar<msg::Estado>();
  ASSERT_TRUE(estado.has_value());
  EXPECT_EQ(estado->texto,
            "no se pudo escuchar: nodo libp2p: no se pudo escuchar en /ip4/127.0.0.1/udp/0: el transporte no atiende "
            "/ip4/127.0.0.1/udp/0");
  auto replica = tolvane_core::Tolvane::nueva(3);
  replica.agregar(trazo(3));
  a.mandar(mando::Conectar{b.direccion()});
  a.publicar(replica);
  // A reaches B, which has no address to join A back by: what A sent waits there.
  EXPECT_TRUE(b.buzon.esperar<msg::Esperando>([](const auto& e) { return e.pares == 1; }));
  EXPECT_EQ(a.buzon.cuantos<msg::SesionAbierta>(), 0u);
}

/// Writes one frame of raw envelope bytes to `peer` on a new session stream.
asio::awaitable<bool> enviar_crudo(tolvane_net::TolvaneNode& de, tolvane_net::PeerId peer, std::vector<std::uint8_t> bytes) {
  auto stream = co_await de.net()->stream.open_stream(peer, std::string(tolvane_net::kProtocoloSesion));
  if (!stream) co_return false;
  co_return (co_await tolvane_net::write_frame(**stream, bytes)).has_value();
}

TEST_F(Red, envelopes_that_fail_the_check_never_reach_the_board) {
  auto& b = lado(2);
  const auto addr_b = b.direccion();
  const auto peer_b = tolvane_net::peer_de_addr(addr_b);
  ASSERT_TRUE(peer_b.has_value());
  auto c = tolvane_net::TolvaneNode::standalone(rt_.executor(), tolvane_net::ed25519::identidad(semilla(9)));
  ASSERT_TRUE(c.has_value());
  const auto otro = tolvane_net::ed25519::identidad(semilla(10));

  auto replica = tolvane_core::Tolvane::nueva(3);
  const auto tablero = [&](float x) {
    replica.agregar(trazo(x));
    return tolvane_net::Sobre{tolvane_net::Completo{replica.doc}};
  };
  auto alterado = c->identidad().sellar(tablero(1));
  alterado.cuerpo[alterado.cuerpo.size() - 3] ^= 1;  // a slot's timestamp: it still decodes
  auto ajeno = otro.sellar(tablero(2));
  ajeno.autor = c->identidad().publica;
  // The identity point as key with R = identity and S = 0 passes every message under a permissive check.
  tolvane_net::SobreFirmado forjado{.cuerpo = tolvane_net::a_bytes(tablero(3))};
  forjado.autor[0] = 1;
  forjado.firma[0] = 1;
  auto no_punto = c->identidad().sellar(tablero(4));
  no_punto.autor = semilla(2);  // y = 2 is not on the curve
  const std::vector<std::uint8_t> indice_3{3, 0};
  const tolvane_net::SobreFirmado ilegible{.autor = c->identidad().publica,
                                           .cuerpo = indice_3,
                                           .firma = (*c->identidad().firmar)(format::cable::hash(indice_3))};
  const tolvane_net::SobreFirmado malos[] = {alterado, ajeno, forjado, no_punto, ilegible};

  const auto bueno = replica.agregar(trazo(5));
  rt_.run([&]() -> asio::awaitable<void> {
    // B joined C: C's envelopes reach the board once they pass the check.
    const auto addr_c = co_await c->listen_str(kLoopback);
    EXPECT_TRUE(addr_c.has_value());
    if (addr_c) b.mandar(mando::Conectar{*addr_c});
    EXPECT_TRUE(co_await unir(*c, addr_b));
    // Each send ends once B has taken the frame and dropped it.
    for (const auto& malo : malos) EXPECT_TRUE(co_await enviar_crudo(*c, *peer_b, malo.a_bytes()));
    const tolvane_net::Sobre sobre{tolvane_net::Completo{replica.doc}};
    EXPECT_TRUE((co_await c->enviar(*peer_b, sobre)).has_value());
  });
  const auto llegado = b.buzon.esperar<msg::Remoto>(con(bueno));
  ASSERT_TRUE(llegado.has_value());
  EXPECT_EQ(llegado->doc, replica.doc);
  EXPECT_EQ(b.buzon.cuantos<msg::Remoto>(), 1u);
  EXPECT_EQ(b.buzon.cuantos<msg::Presencia>(), 0u);
}

TEST_F(Red, dropping_the_ui_side_ends_the_loop) {
  auto& a = lado(1);
  auto& b = lado(2);
  a.mandar(mando::Conectar{b.direccion()});
  a.mandos.reset();
  EXPECT_EQ(a.fin.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(b.fin.wait_for(0s), std::future_status::timeout);
}
}  // namespace
