/*
 * Drives real TolvaneNode instances over local connections and checks what arrives, what is
 * refused and what a send reports. A node test builds a Runtime and nodes on its executor, starts
 * run_recibir with a Buzon's callback where a node should receive, and then dials and sends inside
 * rt.run. Envelopes arrive on other tasks, so the tests poll the Buzon with a time limit. Where
 * stream behaviour itself is under test, they go below the node and open, accept, stall or reset
 * session streams by hand, framing bytes with marco_de.
 */
#include "tolvane_net/tolvane_node.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include "platform/p2p/testing/runtime.hpp"
#include "tolvane_net/ed25519.hpp"
#include "tolvane_net/marco.hpp"
#include "tolvane_net/testing/unir.hpp"

namespace {
// However this binary is started, its nodes never announce themselves on the LAN. Set before main,
// while there is still only one thread.
const bool kLanOff = [] {
  ::setenv("PENDREL_NO_MDNS", "1", 1);
  // Only the setenv matters; the value is there so that a variable has something to be initialised
  // with.
  return true;
}();

using namespace tolvane_net;
using namespace std::chrono_literals;
using p2p_test::pause;
using p2p_test::Runtime;
using tolvane_net::testing::unir;
namespace p2p = platform::p2p;
using Kind = TolvaneNetError::Kind;

/// Everything a node's callback got, safe to read while receive tasks run.
struct Buzon {
  // Guards both vectors below. They are filled under one lock, so entry i of pares belongs to
  // entry i of llegados.
  std::mutex mutex;
  std::vector<std::pair<format::Bytes32, Sobre>> llegados;
  std::vector<PeerId> pares;  ///< the connection's peer of each, in the same order

  std::shared_ptr<const Recibir> callback() {
    // The lambda holds a plain pointer to this Buzon, which therefore has to outlive the receive
    // tasks that call it.
    return std::make_shared<const Recibir>([this](Recibido r) {
      const std::lock_guard lock(mutex);
      llegados.emplace_back(r.autor, std::move(r.sobre));
      pares.push_back(std::move(r.par));
    });
  }
  std::vector<PeerId> pares_de() {
    const std::lock_guard lock(mutex);
    return pares;
  }
  std::size_t cuantos() {
    const std::lock_guard lock(mutex);
    return llegados.size();
  }
  // Gives a copy, so the checks can walk it without holding the lock against the receive tasks.
  std::vector<std::pair<format::Bytes32, Sobre>> copia() {
    const std::lock_guard lock(mutex);
    return llegados;
  }
  /// Waits, bounded, until at least `n` envelopes arrived.
  asio::awaitable<bool> esperar(std::size_t n) {
    // 1000 looks 10 ms apart give up after about 10 s. Surplus envelopes do not show here, so a
    // test that needs an exact count pauses afterwards and counts again.
    for (int i = 0; i < 1000; ++i) {
      if (cuantos() >= n) co_return true;
      co_await pause(10ms);
    }
    // Reported rather than asserted, so the caller's EXPECT_TRUE marks the place and the coroutine
    // can still finish.
    co_return false;
  }
};

// Distinct n give distinct seeds, which is what keeps the nodes of one test apart.
format::Bytes32 semilla(std::uint8_t n) {
  format::Bytes32 s{};
  s[0] = n;
  return s;
}

// Each node within a test needs its own n. A node that cannot be built ends the whole test
// program, because a function that returns a value cannot use the ASSERT macros and there is no
// node to hand back.
TolvaneNode nodo(Runtime& rt, std::uint8_t n) {
  auto node = TolvaneNode::standalone(rt.executor(), ed25519::identidad(semilla(n)));
  if (!node) std::abort();
  return std::move(*node);
}

Presencia presencia(std::string nombre) { return Presencia{.nombre = std::move(nombre), .x = 1, .y = 2}; }

// A board gets a placeholder instead of an exception, so one that turns up among expected names
// shows as a plain mismatch.
std::string nombre_de(const Sobre& s) {
  const auto* p = std::get_if<Presencia>(&s);
  return p ? p->nombre : std::string("<tablero>");
}

// The text alone comes to textos times largo bytes, which is how the tests size a frame: 64 texts
// of 32 KiB make 2 MiB.
tolvane_core::Tolvane tablero(std::size_t textos, std::size_t largo) {
  auto t = tolvane_core::Tolvane::nueva(7);
  for (std::size_t i = 0; i < textos; ++i)
    (void)t.agregar(tolvane_core::Texto{.pos = {1, 2}, .texto = std::string(largo, 'a' + static_cast<char>(i % 26)), .tamano = 12});
  return t;
}

/// Sends a content owned by the coroutine frame, so no temporary outlives a suspension.
asio::awaitable<std::expected<void, TolvaneNetError>> mandar(TolvaneNode& node, PeerId peer, Sobre sobre) {
  // enviar gets a reference to this frame's own sobre. That lets a caller pass a temporary to
  // mandar even through co_spawn, where the calling expression ends long before the send does.
  co_return co_await node.enviar(std::move(peer), sobre);
}

// A valid id with no node behind it, for addresses that are only parsed and for sends that have to
// fail.
PeerId peer_nuevo() { return PeerId::from_public_key(p2p::Keypair::generate().public_key()); }

/// Listens on loopback and gives the shareable address.
asio::awaitable<std::string> escuchar(TolvaneNode& node) {
  // Port 0 lets the system pick a free port, so the nodes of a test and parallel runs do not
  // collide; the returned string carries the port actually taken.
  auto addr = co_await node.listen_str("/ip4/127.0.0.1/tcp/0");
  // The ASSERT macros expand to a plain return, which a coroutine may not contain. The coroutines
  // here therefore use EXPECT and leave by co_return, or fall back to a harmless value as below.
  EXPECT_TRUE(addr.has_value());
  co_return addr.value_or(std::string{});
}

// Puts a four-byte length, highest byte first, before the body: 1 << 20 becomes 00 10 00 00. The
// length is passed apart from the body so that a test can announce more bytes than it sends.
std::vector<std::uint8_t> marco_de(std::span<const std::uint8_t> cuerpo, std::uint32_t largo) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(largo >> 24), static_cast<std::uint8_t>(largo >> 16),
                                static_cast<std::uint8_t>(largo >> 8), static_cast<std::uint8_t>(largo)};
  out.insert(out.end(), cuerpo.begin(), cuerpo.end());
  return out;
}

/// Writes raw bytes on a new session stream, flushes and drops it.
asio::awaitable<void> enviar_crudo(lumo_net::PendrelNet& from, const PeerId& to, p2p::ByteView bytes) {
  // Opens the stream directly, so none of the signing, size checking or waiting that belongs to
  // enviar stands between the test and the receiver.
  auto stream = co_await from.stream.open_stream(to, std::string(kProtocoloSesion));
  EXPECT_TRUE(stream.has_value()) << (stream ? std::string() : p2p::to_string(stream.error()));
  if (!stream) co_return;
  // The receiver may refuse the frame part way, failing these writes.
  if (!bytes.empty()) (void)co_await (*stream)->write_all(bytes);
  (void)co_await (*stream)->flush();
}

/// A sender's stream with a read pending on it, which ends when the receiver drops or resets it.
struct Vigilado {
  // Both members are shared pointers, so a Vigilado can move as its vector grows while the pending
  // read keeps using the same stream and flag.
  std::shared_ptr<p2p::ProtocolStream> stream;
  std::shared_ptr<std::atomic<bool>> cortado = std::make_shared<std::atomic<bool>>(false);

  void vigilar(const asio::any_io_executor& ex) {
    asio::co_spawn(
        ex,
        [s = stream, flag = cortado]() -> asio::awaitable<void> {
          // The receiver is not expected to send anything, so this read ends when the stream does,
          // and its result is ignored. The captured pointers keep stream and flag alive while the
          // detached task waits.
          std::array<std::uint8_t, 1> byte{};
          (void)co_await s->read_some(byte);
          flag->store(true);
        },
        asio::detached);
  }
};

/// Waits, bounded, until `n` of the streams were cut.
asio::awaitable<std::size_t> cortados(const std::vector<Vigilado>& streams, std::size_t n, std::chrono::milliseconds limite) {
  const auto hasta = std::chrono::steady_clock::now() + limite;
  std::size_t hay = 0;
  for (;;) {
    // Starts from zero on each look because all the flags are read again. The count is returned
    // even at the deadline, so a failed check shows how many streams were cut.
    hay = 0;
    for (const auto& v : streams) hay += v.cortado->load();
    if (hay >= n || std::chrono::steady_clock::now() >= hasta) co_return hay;
    co_await pause(10ms);
  }
}

TEST(PeerDeAddr, takes_the_last_p2p_component_or_explains_why_not) {
  const auto relevo = peer_nuevo();
  const auto destino = peer_nuevo();
  // The address names two peers, the relay first and the destination after the circuit; taking the
  // first would point the session at the relay.
  const auto por_relevo =
      peer_de_addr(fmt::format("/ip4/127.0.0.1/tcp/4001/p2p/{}/p2p-circuit/p2p/{}", relevo, destino));
  ASSERT_TRUE(por_relevo.has_value());
  EXPECT_EQ(*por_relevo, destino);

  // Well formed but naming no peer. The word below does not even parse, which is a different kind
  // of error and carries a p2p::Error as its cause.
  const auto sin_peer = peer_de_addr("/ip4/127.0.0.1/tcp/4001");
  ASSERT_FALSE(sin_peer.has_value());
  EXPECT_EQ(sin_peer.error(), TolvaneNetError{Kind::SinPeer}) << to_string(sin_peer.error());

  const auto palabra = peer_de_addr("hola");
  ASSERT_FALSE(palabra.has_value());
  EXPECT_EQ(palabra.error().kind, Kind::DireccionInvalida) << to_string(palabra.error());
  EXPECT_TRUE(std::holds_alternative<p2p::Error>(palabra.error().causa)) << to_string(palabra.error());
}

TEST(TolvaneNode, an_announced_node_is_found_under_the_session_key) {
  Runtime rt;
  auto a = nodo(rt, 21);
  auto b = nodo(rt, 22);
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr_a = co_await escuchar(a);
    const auto peer_a = peer_de_addr(addr_a);
    // A second listener on the same node: this call yields the address in the form add_peer takes,
    // while the string from escuchar supplies the peer id.
    auto listened = co_await a.net()->try_listen(*p2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
    EXPECT_TRUE(peer_a.has_value() && listened.has_value());
    if (!peer_a || !listened) co_return;
    // B is only told where A is. It is neither dialled through TolvaneNode nor handed the session
    // key's provider, so the answer has to come from the lookup.
    b.add_peer(*peer_a, *listened);
    a.anunciar();
    const std::vector<std::uint8_t> clave(kClaveSesion.begin(), kClaveSesion.end());
    std::vector<PeerId> providers;
    // The announcement takes time to become visible, so the query is repeated until it finds
    // someone; 200 tries with 20 ms pauses add about 4 s to the queries themselves.
    for (int i = 0; i < 200 && providers.empty(); ++i) {
      // Each query needs a new channel, because the command takes the sending half with it.
      auto [tx, rx] = platform::async::Oneshot<std::vector<PeerId>>::make();
      b.net()->send(lumo_net::command::GetProviders{clave, std::move(tx)});
      // A channel closed without an answer counts as no providers and leads to another try.
      providers = (co_await rx.receive()).value_or(std::vector<PeerId>{});
      if (providers.empty()) co_await pause(20ms);
    }
    EXPECT_EQ(providers, std::vector<PeerId>{*peer_a});
  });
}

TEST(TolvaneNode, listening_gives_the_shareable_address_or_the_reason) {
  Runtime rt;
  auto a = nodo(rt, 1);
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr = co_await escuchar(a);
    // rfind with position 0 can match only at the start, so this checks the prefix. The port after
    // it is not fixed.
    EXPECT_EQ(addr.rfind("/ip4/127.0.0.1/tcp/", 0), 0u) << addr;
    EXPECT_TRUE(addr.ends_with(fmt::format("/p2p/{}", a.peer_id()))) << addr;
    const auto peer = peer_de_addr(addr);
    EXPECT_TRUE(peer.has_value() && *peer == a.peer_id());

    // An unknown protocol name fails while the address is parsed, before the node tries to listen.
    const auto mala = co_await a.listen_str("/ip4/127.0.0.1/tcpx/0");
    EXPECT_FALSE(mala.has_value());
    if (!mala) {
      EXPECT_EQ(mala.error().kind, Kind::DireccionInvalida) << to_string(mala.error());
      EXPECT_TRUE(std::holds_alternative<p2p::Error>(mala.error().causa)) << to_string(mala.error());
    }
    // This one parses, so the refusal comes from the node and has another kind than the misspelt
    // address above.
    const auto udp = co_await a.listen_str("/ip4/127.0.0.1/udp/0");
    EXPECT_FALSE(udp.has_value());
    if (!udp) {
      const lumo_net::NodeError escucha = lumo_net::node_error::Listen{
          "/ip4/127.0.0.1/udp/0", "el transporte no atiende /ip4/127.0.0.1/udp/0"};
      EXPECT_EQ(udp.error(), (TolvaneNetError{Kind::Nodo, escucha})) << to_string(udp.error());
    }
    // dial_str returns at once, so what it can report here is a bad string; whether a queued dial
    // succeeds shows only in later sends.
    EXPECT_FALSE(a.dial_str("no es una dirección").has_value());
  });
}

TEST(TolvaneNode, two_nodes_exchange_a_board_its_changes_and_presence_right_after_the_dial) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  Buzon en_a, en_b;
  (void)a.run_recibir(ed25519::confianza(), en_a.callback());
  (void)b.run_recibir(ed25519::confianza(), en_b.callback());
  const std::vector<PeerId> solo_b{b.peer_id()};
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr_b = co_await escuchar(b);
    auto t = tablero(3, 10);
    // Remembers what each peer was sent, so both compartir calls must use this same object for the
    // second to produce a delta.
    RepartoSesion reparto;
    // The send follows the queued dial at once: it must wait for the dial, not fail.
    EXPECT_TRUE(a.dial_str(addr_b).has_value());
    co_await a.compartir(solo_b, reparto, t);
    // Waiting for the board before the next change goes out keeps the two streams from overtaking
    // each other.
    EXPECT_TRUE(co_await en_b.esperar(1));
    const auto id = t.agregar(tolvane_core::Texto{.texto = std::string("nuevo")});
    co_await a.compartir(solo_b, reparto, t);
    EXPECT_TRUE(co_await en_b.esperar(2));
    const auto enviado = co_await mandar(a, b.peer_id(), Sobre{presencia("ana")});
    EXPECT_TRUE(enviado.has_value());
    EXPECT_TRUE(co_await en_b.esperar(3));
    // And back over the connection B did not dial.
    const auto de_vuelta = co_await mandar(b, a.peer_id(), Sobre{presencia("beto")});
    EXPECT_TRUE(de_vuelta.has_value());
    EXPECT_TRUE(co_await en_a.esperar(1));

    auto llegados = en_b.copia();
    EXPECT_EQ(llegados.size(), 3u);
    // Counted by kind instead of by position, so the checks do not depend on the order of arrival.
    int completos = 0, deltas = 0, presencias = 0;
    for (const auto& llegado : llegados) {
      const auto& sobre = llegado.second;
      // The first member is the public key that signed the envelope; the peer of the connection is
      // kept apart in pares and checked further down.
      EXPECT_EQ(llegado.first, a.identidad().publica);
      if (const auto* c = std::get_if<Completo>(&sobre)) {
        ++completos;
        EXPECT_EQ(c->doc.len(), 3u);
      } else if (const auto* d = std::get_if<Delta>(&sobre)) {
        ++deltas;
        EXPECT_EQ(d->doc.len(), 1u);
        EXPECT_TRUE(d->doc.get(id) != nullptr);
      } else {
        ++presencias;
        EXPECT_EQ(nombre_de(sobre), "ana");
      }
    }
    EXPECT_EQ(completos, 1);
    EXPECT_EQ(deltas, 1);
    EXPECT_EQ(presencias, 1);
    // Each carries the peer it came from, as the connection authenticated it.
    EXPECT_EQ(en_b.pares_de(), std::vector<PeerId>(3, a.peer_id()));
    EXPECT_EQ(en_a.pares_de(), std::vector<PeerId>(1, b.peer_id()));
    const auto en_a_llegados = en_a.copia();
    EXPECT_EQ(en_a_llegados.size(), 1u);
    if (!en_a_llegados.empty()) {
      EXPECT_EQ(en_a_llegados[0].first, b.identidad().publica);
    }
  });
}

TEST(TolvaneNode, sends_in_list_order_each_after_the_previous_one_is_taken) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  auto c = nodo(rt, 3);
  Buzon en_c;
  (void)c.run_recibir(ed25519::confianza(), en_c.callback());
  const std::vector<PeerId> b_y_c{b.peer_id(), c.peer_id()};
  rt.run([&]() -> asio::awaitable<void> {
    // B reads by hand, so it can hold a board far larger than the stream's window.
    auto entrantes = co_await b.net()->stream.accept(std::string(kProtocoloSesion));
    EXPECT_TRUE(entrantes.has_value());
    if (!entrantes) co_return;
    EXPECT_TRUE(a.dial_str(co_await escuchar(b)).has_value());
    EXPECT_TRUE(a.dial_str(co_await escuchar(c)).has_value());
    const auto t = tablero(64, 32 * 1024);  // about 2 MiB
    RepartoSesion reparto;
    // Runs as its own task because the send to B cannot finish until this coroutine reads. The
    // arguments are named objects that stay alive until the future is ready.
    auto envio = asio::co_spawn(rt.executor(), a.compartir(b_y_c, reparto, t), asio::use_future);

    auto entrante = co_await entrantes->receive();
    EXPECT_TRUE(entrante.has_value());
    if (!entrante) co_return;
    std::array<std::uint8_t, 4> cabecera{};
    // Reading just the length shows that the send to B is under way while almost all of the board
    // stays unread.
    const auto leida = co_await entrante->stream->read_exact(cabecera);
    EXPECT_TRUE(leida.has_value());
    // Time in which an envelope for C would arrive if the sends ran side by side.
    co_await pause(300ms);
    EXPECT_EQ(en_c.cuantos(), 0u) << "C was served before B took its board";

    std::vector<std::uint8_t> resto(64 * 1024);
    std::size_t leidos = 0;
    for (;;) {
      const auto n = co_await entrante->stream->read_some(resto);
      if (!n) break;
      leidos += *n;
    }
    // The texts alone are 64 * 32768 = 2097152 bytes, exactly the bound, so ids, lengths and
    // signature push a complete frame above it. The four length bytes were read earlier and are
    // not in the sum.
    EXPECT_GT(leidos, 2u << 20);
    entrante.reset();  // done with the frame: the sender hears the end of our side
    EXPECT_TRUE(co_await en_c.esperar(1));
    // Polled, not waited on: blocking this worker would hold back what it has posted itself.
    EXPECT_TRUE(co_await p2p_test::eventually([&] { return envio.wait_for(0s) == std::future_status::ready; }, 500));
  });
}

TEST(TolvaneNode, a_peer_that_joined_us_gets_nothing_until_we_join_it) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  auto c = nodo(rt, 3);
  Buzon en_a, en_b, en_c;
  (void)a.run_recibir(ed25519::confianza(), en_a.callback());
  (void)b.run_recibir(ed25519::confianza(), en_b.callback());
  (void)c.run_recibir(ed25519::confianza(), en_c.callback());
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr_a = co_await escuchar(a);
    const auto addr_b = co_await escuchar(b);
    const auto addr_c = co_await escuchar(c);
    // B joins A and talks to it: A accepts what a peer it never dialled sends.
    EXPECT_TRUE(b.dial_str(addr_a).has_value());
    const auto hola = co_await mandar(b, a.peer_id(), Sobre{presencia("beto")});
    EXPECT_TRUE(hola.has_value());
    EXPECT_TRUE(co_await en_a.esperar(1));

    EXPECT_TRUE(a.dial_str(addr_c).has_value());
    auto t = tablero(2, 8);
    RepartoSesion reparto;
    // The caller's list decides who gets the board. B is connected to A by now but is left out, so
    // these two shares must not reach it.
    std::vector<PeerId> unidos(1, c.peer_id());
    co_await a.compartir(unidos, reparto, t);
    co_await a.compartir(unidos, reparto, t);
    EXPECT_TRUE(co_await en_c.esperar(2));

    EXPECT_TRUE(a.dial_str(addr_b).has_value());
    // B joins on the third share. C is past its first send, yet B must still get a whole board,
    // because sends are counted per peer.
    unidos.push_back(b.peer_id());
    co_await a.compartir(unidos, reparto, t);
    // Serves as an end mark: with the board it makes the two envelopes B should hold.
    const auto fin = co_await mandar(a, b.peer_id(), Sobre{presencia("fin")});
    EXPECT_TRUE(fin.has_value());
    EXPECT_TRUE(co_await en_b.esperar(2));
    // Envelopes travel on separate streams, so a stray earlier share could still land after the
    // end mark; the pause gives it time to show in the count.
    co_await pause(100ms);
    const auto llegados = en_b.copia();
    EXPECT_EQ(llegados.size(), 2u);
    int completos = 0;
    for (const auto& llegado : llegados) completos += std::holds_alternative<Completo>(llegado.second);
    EXPECT_EQ(completos, 1);
  });
}

TEST(TolvaneNode, bad_frames_are_dropped_and_good_ones_up_to_the_cap_arrive) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto intruso = nodo(rt, 2);
  Buzon en_a;
  (void)a.run_recibir(ed25519::confianza(), en_a.callback());
  // Sealed once and then copied, so each bad variant differs from a valid envelope in a single
  // field. The edits keep the size, which is why bueno.size() serves as the length for all of
  // them.
  const auto firmado = intruso.identidad().sellar(Sobre{presencia("malo")});
  const auto bueno = firmado.a_bytes();
  auto firma_rota = firmado;
  // Flipping one bit is enough to spoil the signature while every length stays right.
  firma_rota.firma[5] ^= 1;
  auto cuerpo_cambiado = firmado;
  cuerpo_cambiado.cuerpo.back() ^= 1;
  auto ajeno = firmado;
  // The signature was made with the intruder's key, so it cannot verify under A's public key.
  ajeno.autor = a.identidad().publica;
  std::vector<std::uint8_t> al_tope = intruso.identidad().sellar(Sobre{presencia("al tope")}).a_bytes();
  al_tope.resize(kMaxMarco, 0xee);  // trailing bytes after the envelope are ignored
  std::vector<std::uint8_t> sobre_tope = bueno;
  // One byte more than the frame that must be accepted, so the pair pins the limit from both
  // sides.
  sobre_tope.resize(kMaxMarco + 1, 0xee);
  const std::vector<std::uint8_t> basura{1, 2, 3, 4, 5, 6, 7};

  const struct {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"signature changed", marco_de(firma_rota.a_bytes(), static_cast<std::uint32_t>(bueno.size()))},
      {"content changed", marco_de(cuerpo_cambiado.a_bytes(), static_cast<std::uint32_t>(bueno.size()))},
      {"someone else's key", marco_de(ajeno.a_bytes(), static_cast<std::uint32_t>(bueno.size()))},
      {"one byte over the cap", marco_de(sobre_tope, kMaxMarco + 1)},
      {"empty frame", marco_de({}, 0)},
      {"half a length", {0, 0}},
      {"shorter than announced", marco_de(bueno, static_cast<std::uint32_t>(bueno.size() + 10))},
      {"not an envelope", marco_de(basura, static_cast<std::uint32_t>(basura.size()))},
      {"exactly at the cap", marco_de(al_tope, kMaxMarco)},
  };
  const std::vector<std::string> esperados{"al tope", "ultimo"};
  rt.run([&]() -> asio::awaitable<void> {
    // The connection has to stand before the loop, because enviar_crudo goes around enviar and its
    // wait for a queued dial.
    EXPECT_TRUE(co_await unir(intruso, co_await escuchar(a)));
    // Each frame gets a new stream, so a wrong length in one cannot shift where the next begins.
    for (const auto& c : cases) co_await enviar_crudo(*intruso.net(), a.peer_id(), c.bytes);
    const auto ultimo = co_await mandar(intruso, a.peer_id(), Sobre{presencia("ultimo")});
    EXPECT_TRUE(ultimo.has_value());
    EXPECT_TRUE(co_await en_a.esperar(2));
    co_await pause(100ms);
    std::vector<std::string> nombres;
    for (const auto& llegado : en_a.copia()) nombres.push_back(nombre_de(llegado.second));
    // The two good envelopes come on different streams and may finish in either order. Comparing
    // the whole list also catches any "malo" that slipped through.
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, esperados);
  }, 60s);
}

TEST(TolvaneNode, stalled_and_excess_streams_are_cut_while_others_are_served) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto lento = nodo(rt, 2);
  auto otro = nodo(rt, 3);
  Buzon en_a;
  (void)a.run_recibir(ed25519::confianza(), en_a.callback(),
                      LimitesRecepcion{.sin_progreso = 500ms, .streams_por_peer = 4, .bytes_por_peer = 1 << 20});
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr = co_await escuchar(a);
    EXPECT_TRUE(co_await unir(lento, addr));
    EXPECT_TRUE(otro.dial_str(addr).has_value());
    // One stream announces a frame over what one peer may buffer and sends it all.
    {
      // Kept in its own block so that this stream is dropped before the ten below are opened and
      // does not compete with them for the peer's four slots.
      auto grande = co_await lento.net()->stream.open_stream(a.peer_id(), std::string(kProtocoloSesion));
      EXPECT_TRUE(grande.has_value());
      if (!grande) co_return;
      // The body is complete, 2 MiB against an allowance of 1 MiB, so the cut must come from the
      // size and not from a stall.
      const auto frame = marco_de(std::vector<std::uint8_t>(2 << 20, 7), 2 << 20);
      const auto sent = co_await (*grande)->write_all(frame);
      EXPECT_FALSE(sent.has_value()) << "a frame over the peer's buffer allowance was read whole";
    }
    // Ten streams announce a full frame and then stall.
    std::vector<Vigilado> parados;
    for (int i = 0; i < 10; ++i) {
      auto s = co_await lento.net()->stream.open_stream(a.peer_id(), std::string(kProtocoloSesion));
      EXPECT_TRUE(s.has_value());
      if (!s) co_return;
      // Announces kMaxMarco but sends 100 bytes, which leaves the receiver waiting for the rest.
      const auto sent = co_await (*s)->write_all(marco_de(std::vector<std::uint8_t>(100, 1), kMaxMarco));
      // A stream past the peer's slots may be reset before its frame is written.
      if (i < 4) {
        EXPECT_TRUE(sent.has_value());
      }
      parados.push_back(Vigilado{std::shared_ptr<p2p::ProtocolStream>(std::move(*s))});
      parados.back().vigilar(rt.executor());
    }
    // Sent while lento holds its slots, to show that the limit on one peer does not shut out
    // another.
    const auto servido = co_await mandar(otro, a.peer_id(), Sobre{presencia("otro")});
    EXPECT_TRUE(servido.has_value());
    EXPECT_TRUE(co_await en_a.esperar(1));
    // Beyond the per-peer slots streams are refused at once; the rest go when the stall limit passes.
    EXPECT_GE(co_await cortados(parados, 6, 2s), 6u);
    // The four that got a slot are cut after 500 ms without a byte; the 10 s is only an upper
    // bound for a slow machine.
    EXPECT_EQ(co_await cortados(parados, parados.size(), 10s), parados.size());
    // The same peer is served again, so cutting the streams must also have given their slots back.
    const auto despues = co_await mandar(lento, a.peer_id(), Sobre{presencia("lento")});
    EXPECT_TRUE(despues.has_value());
    EXPECT_TRUE(co_await en_a.esperar(2));
  }, 60s);
}

/// A peer that holds frames open: each announces `largo` bytes, sends all but the last thousand
/// at once and then trickles one byte every `goteo`; a frame that is cut is opened again, until
/// `parar`. `llenos` counts the frames sent up to their trickle.
asio::awaitable<void> goteador(TolvaneNode& de, PeerId a, std::uint32_t largo, std::chrono::milliseconds goteo,
                               std::shared_ptr<std::atomic<bool>> parar, std::shared_ptr<std::atomic<int>> llenos) {
  // The length promises largo bytes and the body stops 1000 short. largo has to be at least 1000,
  // or the unsigned subtraction wraps round.
  const auto casi = marco_de(std::vector<std::uint8_t>(largo - 1000, 9), largo);
  const std::array<std::uint8_t, 1> byte{9};
  while (!*parar) {
    auto s = co_await de.net()->stream.open_stream(a, std::string(kProtocoloSesion));
    // Pauses before the next try, so a connection that refuses streams does not turn this loop
    // into a spin.
    if (!s) {
      co_await pause(50ms);
      continue;
    }
    if (!co_await (*s)->write_all(casi)) continue;
    // Counts frames over the whole run, reopened ones included, and does not go down when one is
    // cut.
    ++*llenos;
    // 999 of the missing 1000 bytes, so a frame stays one byte short and is not completed even if
    // it is left alone.
    for (int i = 0; i < 999 && !*parar; ++i) {
      co_await pause(goteo);
      if (!co_await (*s)->write_all(byte)) break;
    }
  }
}

TEST(TolvaneNode, a_frame_that_trickles_in_is_cut_when_its_time_is_up) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto lento = nodo(rt, 2);
  Buzon en_a;
  // A frame of 64 KiB gets 1 s plus 64 KiB at 64 KiB a second, 2 s in all.
  const LimitesRecepcion limites{.sin_progreso = 1s, .plazo = {.base = 1s, .bytes_por_segundo = 64 * 1024}};
  (void)a.run_recibir(ed25519::confianza(), en_a.callback(), limites);
  rt.run([&]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await unir(lento, co_await escuchar(a)));
    auto s = co_await lento.net()->stream.open_stream(a.peer_id(), std::string(kProtocoloSesion));
    EXPECT_TRUE(s.has_value());
    if (!s) co_return;
    // Taken before the first write, so the time measured covers the receiver's whole wait for the
    // frame.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_TRUE(co_await (*s)->write_all(marco_de(std::vector<std::uint8_t>(1024, 9), 64 * 1024)));
    // Never a second without a byte, but far slower than the frame's time allows.
    const std::array<std::uint8_t, 1> byte{9};
    bool cortado = false;
    while (!cortado && std::chrono::steady_clock::now() - inicio < 10s) {
      // A byte every 200 ms keeps well inside sin_progreso, so the stall limit does not fire and
      // the cut can be put down to the frame's deadline.
      co_await pause(200ms);
      cortado = !(co_await (*s)->write_all(byte));
    }
    EXPECT_TRUE(cortado) << "a frame arriving at 5 bytes a second was read for 10 s";
    // 1 s plus 64 KiB at 64 KiB a second, and the reset's way back.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 4s);
    // The lower bound matters as much: a cut before 2 s would mean the frame lost time it was
    // allowed.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 2s);
  }, 30s);
}

// Four throwaway peers keep frames open that together hold the whole receive budget; a fifth
// peer's envelopes still get through, each taking room from the peers above their share.
TEST(TolvaneNode, peers_that_hold_the_receive_budget_open_leave_room_for_another) {
  constexpr std::uint32_t kMarco = 1 << 20;
  Runtime rt(4);
  auto a = nodo(rt, 1);
  std::vector<TolvaneNode> atacantes;
  // Seeds 10 to 13, clear of the 1 and 2 used by the other nodes. The vector must not grow after
  // this, since the tasks below keep references to its elements.
  for (std::uint8_t i = 0; i < 4; ++i) atacantes.push_back(nodo(rt, 10 + i));
  auto legitimo = nodo(rt, 2);
  Buzon en_a;
  // Two frames of 1 MiB fill one peer's allowance, and six fill the total. Four peers with two
  // frames each ask for 8 MiB against 6, so the budget is contested. A byte every 500 ms stays
  // within sin_progreso, and the deadline of at least 20 s does not clear the frames quickly.
  const LimitesRecepcion limites{.sin_progreso = 2s,
                                 .plazo = {.base = 20s},
                                 .streams_por_peer = 4,
                                 .bytes_por_peer = 2 * kMarco,
                                 .bytes_total = 6 * kMarco};
  (void)a.run_recibir(ed25519::confianza(), en_a.callback(), limites);
  // Shared with detached tasks that may still be looking at it after this block has ended.
  const auto parar = std::make_shared<std::atomic<bool>>(false);
  const auto llenos = std::make_shared<std::atomic<int>>(0);
  const Sobre tablero_legitimo{Completo{tablero(1, 100'000).doc}};
  int enviados = 0;
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr = co_await escuchar(a);
    for (auto& atacante : atacantes) {
      EXPECT_TRUE(co_await unir(atacante, addr));
      for (int j = 0; j < 2; ++j) asio::co_spawn(rt.executor(), goteador(atacante, a.peer_id(), kMarco, 500ms, parar, llenos), asio::detached);
    }
    // Six frames of 1 MiB sent up to their trickle amount to bytes_total. Starting the honest
    // sends earlier would test an empty budget.
    EXPECT_TRUE(co_await p2p_test::eventually([&] { return *llenos >= 6; }, 1500)) << "the attack never filled the budget";
    EXPECT_TRUE(co_await unir(legitimo, addr));
    for (int i = 0; i < 20; ++i) {
      // Sends go one after another, and only those reported as delivered are counted, so the count
      // can be compared with what arrives.
      if (co_await mandar(legitimo, a.peer_id(), tablero_legitimo)) ++enviados;
    }
    EXPECT_TRUE(co_await en_a.esperar(static_cast<std::size_t>(enviados)));
    *parar = true;
  }, 90s);
  // One send in twenty may fail under this load. The next check is strict: whatever was reported
  // as sent has arrived, and nothing else.
  EXPECT_GE(enviados, 19);
  EXPECT_EQ(en_a.cuantos(), static_cast<std::size_t>(enviados));
  std::printf("legitimate envelopes delivered under the slow-frame attack: %d of 20\n", enviados);
}

/// Starts `n` sends of `sobre` from `from` to `to` at once and waits, bounded, until every one
/// has ended; the errors of those that failed, or nothing when some never ended.
asio::awaitable<std::optional<std::vector<TolvaneNetError>>> enviar_juntos(Runtime& rt, TolvaneNode& from,
                                                                           const PeerId& to,
                                                                           const Sobre& sobre,
                                                                           std::size_t n) {
  struct Cuenta {
    std::mutex mutex;
    std::size_t hechos = 0;
    std::vector<TolvaneNetError> errores;
  };
  // Owned jointly with the tasks, because a send that does not end in time still uses it after
  // this function has given up.
  auto cuenta = std::make_shared<Cuenta>();
  for (std::size_t i = 0; i < n; ++i) {
    asio::co_spawn(rt.executor(), [&from, &to, &sobre, cuenta]() -> asio::awaitable<void> {
      const auto enviado = co_await from.enviar(to, sobre);
      // The error and the count change under one lock, so once hechos equals n all the errors are
      // in the list.
      const std::lock_guard lock(cuenta->mutex);
      if (!enviado) cuenta->errores.push_back(enviado.error());
      ++cuenta->hechos;
    }, asio::detached);
  }
  const bool terminados = co_await p2p_test::eventually([&] {
    const std::lock_guard lock(cuenta->mutex);
    return cuenta->hechos == n;
  }, 9000);
  // Keeps a hang apart from a failure: nothing means some send did not end, while an empty list
  // means that all succeeded.
  if (!terminados) co_return std::nullopt;
  const std::lock_guard lock(cuenta->mutex);
  co_return cuenta->errores;
}

// Many envelopes, one stream each, all in flight at once right after the dial: far more than the
// receiver reads at once from one peer.
TEST(TolvaneNode, a_burst_past_the_receivers_stream_slots_delivers_each_send_or_fails_it) {
  constexpr std::size_t kEnvios = 96;
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  Buzon en_b;
  (void)b.run_recibir(ed25519::confianza(), en_b.callback());
  const Sobre grande{Completo{tablero(16, 64 * 1024).doc}};  // about 1 MiB
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr = co_await escuchar(b);
    co_await pause(20ms);
    EXPECT_TRUE(a.dial_str(addr).has_value());
    // All 96 start together, each about 1 MiB on its own stream. Some may be refused, so the
    // checks below compare counts instead of expecting every send to succeed.
    const auto errores = co_await enviar_juntos(rt, a, b.peer_id(), grande, kEnvios);
    EXPECT_TRUE(errores.has_value()) << "some sends never ended";
    if (!errores) co_return;
    // A send reported as done was taken by the receiver, and only those were.
    const std::size_t entregados = kEnvios - errores->size();
    EXPECT_TRUE(co_await en_b.esperar(entregados));
    // Leaves time for an envelope whose send was reported as failed to turn up after all, which
    // the equality below would catch.
    co_await pause(200ms);
    EXPECT_EQ(en_b.cuantos(), entregados);
    // Without this the test would pass when every send failed.
    EXPECT_GT(entregados, 0u);
    // Refused by the receiver, never for want of the connection being dialled.
    for (const auto& e : *errores) EXPECT_EQ(e.kind, Kind::Io) << to_string(e);
  }, 120s);
}

TEST(TolvaneNode, sends_started_together_right_after_the_dial_all_wait_for_it) {
  constexpr std::size_t kEnvios = 16;
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  Buzon en_b;
  (void)b.run_recibir(ed25519::confianza(), en_b.callback());
  const Sobre hola{presencia("ana")};
  rt.run([&]() -> asio::awaitable<void> {
    EXPECT_TRUE(a.dial_str(co_await escuchar(b)).has_value());
    const auto errores = co_await enviar_juntos(rt, a, b.peer_id(), hola, kEnvios);
    // Stricter than the burst above: the optional must hold an empty list, so a send that failed
    // and one that did not end both break it.
    EXPECT_EQ(errores, std::optional(std::vector<TolvaneNetError>{}));
    EXPECT_TRUE(co_await en_b.esperar(kEnvios));
  }, 60s);
}

// A receiver that reads the frame and then refuses it, and one that takes the stream and never
// reads: neither send may pass for delivered, nor wait for ever.
TEST(TolvaneNode, a_refused_or_unread_frame_fails_the_send) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  const Sobre grande{Completo{tablero(4, 256 * 1024).doc}};  // about 1 MiB, past the stream's window
  rt.run([&]() -> asio::awaitable<void> {
    auto entrantes = co_await b.net()->stream.accept(std::string(kProtocoloSesion));
    EXPECT_TRUE(entrantes.has_value());
    if (!entrantes) co_return;
    EXPECT_TRUE(co_await unir(a, co_await escuchar(b)));

    auto envio = asio::co_spawn(rt.executor(), mandar(a, b.peer_id(), Sobre{presencia("leido y rechazado")}), asio::use_future);
    auto leido = co_await entrantes->receive();
    EXPECT_TRUE(leido.has_value());
    if (!leido) co_return;
    // Reads the whole frame first, so every byte was delivered and the only sign of refusal is the
    // reset that follows.
    const auto marco = co_await read_frame(*leido->stream);
    EXPECT_TRUE(marco.has_value());
    // A reset instead of a normal end of the stream. A sender that took finished writes for
    // delivery would report success here.
    leido->stream->reset();
    EXPECT_TRUE(co_await p2p_test::eventually([&] { return envio.wait_for(0s) == std::future_status::ready; }));
    const auto rechazado = envio.get();
    EXPECT_FALSE(rechazado.has_value()) << "a frame the receiver refused was reported as sent";

    const auto antes = std::chrono::steady_clock::now();
    // The last argument limits this send to 300 ms. grande is a named object that outlives the
    // task, so enviar can be spawned without going through mandar.
    auto sin_leer = asio::co_spawn(rt.executor(), a.enviar(b.peer_id(), grande, 300ms), asio::use_future);
    // The stream is held in parado and left unread; dropping it would end the stream, and the send
    // could then fail for a reason other than its time limit.
    auto parado = co_await entrantes->receive();
    EXPECT_TRUE(parado.has_value());
    EXPECT_TRUE(co_await p2p_test::eventually([&] { return sin_leer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_FALSE(sin_leer.get().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 10s);
  }, 60s);
}

TEST(TolvaneNode, an_envelope_over_the_cap_is_refused_without_a_byte_written) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  rt.run([&]() -> asio::awaitable<void> {
    auto entrantes = co_await b.net()->stream.accept(std::string(kProtocoloSesion));
    EXPECT_TRUE(entrantes.has_value());
    if (!entrantes) co_return;
    EXPECT_TRUE(a.dial_str(co_await escuchar(b)).has_value());
    tolvane_core::Documento doc;
    // The text alone is kMaxMarco bytes long, so whatever the envelope adds takes it over the cap.
    doc.set(tolvane_core::ElementoId{7, 1}, tolvane_core::Texto{.texto = std::string(kMaxMarco, 'x')}, 1, 7);
    Sobre grande{Completo{std::move(doc)}};
    const auto enviado = co_await mandar(a, b.peer_id(), std::move(grande));
    EXPECT_FALSE(enviado.has_value());
    if (!enviado) {
      EXPECT_EQ(enviado.error(), (TolvaneNetError{Kind::Marco, ErrorMarco{.kind = ErrorMarco::Kind::Grande}}))
          << to_string(enviado.error());
    }
    // The stream is still opened and reaches B; the refusal comes before the first write. The read
    // below has to fail, since even the four length bytes would make it succeed.
    auto entrante = co_await entrantes->receive();
    EXPECT_TRUE(entrante.has_value());
    if (!entrante) co_return;
    std::array<std::uint8_t, 1> byte{};
    const auto leido = co_await entrante->stream->read_some(byte);
    EXPECT_FALSE(leido.has_value()) << "the stream carried a byte";
  }, 60s);
}

TEST(TolvaneNode, a_failed_send_does_not_stop_the_others_and_stays_counted) {
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  auto c = nodo(rt, 3);
  Buzon en_b, en_c;
  (void)b.run_recibir(ed25519::confianza(), en_b.callback());
  (void)c.run_recibir(ed25519::confianza(), en_c.callback());
  const auto nadie = peer_nuevo();
  // The unreachable peer stands in the middle, so C is served only if the loop carries on after a
  // failure.
  const std::vector<PeerId> con_nadie{b.peer_id(), nadie, c.peer_id()};
  rt.run([&]() -> asio::awaitable<void> {
    EXPECT_TRUE(a.dial_str(co_await escuchar(b)).has_value());
    EXPECT_TRUE(a.dial_str(co_await escuchar(c)).has_value());
    // A direct send goes around reparto and leaves its counts alone, so the check at the end sees
    // only what compartir did.
    const auto fallido = co_await mandar(a, nadie, Sobre{presencia("x")});
    EXPECT_FALSE(fallido.has_value());
    if (!fallido) {
      EXPECT_EQ(fallido.error().kind, Kind::AbrirStream) << to_string(fallido.error());
      EXPECT_TRUE(std::holds_alternative<p2p::Error>(fallido.error().causa)) << to_string(fallido.error());
    }
    const auto t = tablero(1, 4);
    RepartoSesion reparto;
    const auto resultados = co_await a.compartir(con_nadie, reparto, t);
    EXPECT_EQ(resultados.size(), 3u);
    // Results follow the order of the list, so the failure must sit in the middle. The size is
    // checked first because indexing past the end is undefined.
    if (resultados.size() == 3) {
      EXPECT_TRUE(resultados[0].has_value());
      EXPECT_FALSE(resultados[1].has_value());
      EXPECT_TRUE(resultados[2].has_value());
    }
    EXPECT_TRUE(co_await en_b.esperar(1));
    EXPECT_TRUE(co_await en_c.esperar(1));
    // The count moves on when the envelope is made, whether or not it could be delivered.
    EXPECT_EQ(reparto.envios(nadie), 1u);
  });
}

TEST(TolvaneNode, a_second_receiver_is_refused_and_ends) {
  Runtime rt;
  auto a = nodo(rt, 1);
  Buzon en_a;
  auto primero = a.run_recibir(ed25519::confianza(), en_a.callback());
  // Gives the first receiver time to register; without the pause it would not be settled which of
  // the two is second.
  rt.run([&]() -> asio::awaitable<void> { co_await pause(50ms); });
  auto segundo = a.run_recibir(ed25519::confianza(), en_a.callback());
  // A refused receiver must finish its future and not leave the caller waiting. The zero wait
  // after it shows that the first receiver is still running.
  EXPECT_EQ(segundo.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(primero.wait_for(0s), std::future_status::timeout);
}

// Listening on all interfaces is only done inside a private network namespace holding loopback
// and one veth pair with 192.0.2.1 (the ctest wrapper sets TOLVANE_NET_AISLADO).
TEST(SesionAislada, the_shareable_address_on_all_interfaces_is_not_loopback_and_joins) {
  // An ordinary run is skipped here, before any node exists, so nothing listens beyond loopback on
  // the machine running the tests.
  if (!std::getenv("TOLVANE_NET_AISLADO")) GTEST_SKIP() << "runs in its own network namespace";
  Runtime rt;
  auto a = nodo(rt, 1);
  auto b = nodo(rt, 2);
  Buzon en_a;
  (void)a.run_recibir(ed25519::confianza(), en_a.callback());
  rt.run([&]() -> asio::awaitable<void> {
    const auto addr = co_await a.listen_str("/ip4/0.0.0.0/tcp/0");
    EXPECT_TRUE(addr.has_value());
    if (!addr) co_return;
    // The wildcard that was asked for is no address to dial, so the node must put an interface's
    // own address in its place, and not the loopback one.
    EXPECT_EQ(addr->rfind("/ip4/192.0.2.1/tcp/", 0), 0u) << *addr;
    EXPECT_TRUE(addr->ends_with(fmt::format("/p2p/{}", a.peer_id())));
    // Dials the string exactly as it was handed out, since that is what a user would pass on.
    EXPECT_TRUE(b.dial_str(*addr).has_value());
    const auto enviado = co_await mandar(b, a.peer_id(), Sobre{presencia("vecino")});
    EXPECT_TRUE(enviado.has_value());
    EXPECT_TRUE(co_await en_a.esperar(1));
  });
}
}  // namespace
