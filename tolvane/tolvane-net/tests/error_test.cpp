#include "tolvane_net/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace {
using tolvane_net::ErrorMarco;
using tolvane_net::TolvaneNetError;
using Kind = TolvaneNetError::Kind;
namespace p2p = platform::p2p;

// The texts the whiteboard shows for a failed join, listen or send: the kind's words, then the
// cause's, each as the layer below words it.
TEST(TolvaneNetError, shows_its_kind_then_its_cause) {
  const p2p::Error reset = p2p::make_error(p2p::ErrorKind::Reset, "");
  const p2p::Error rechazo = p2p::make_error(p2p::ErrorKind::Io, "connect 127.0.0.1:9: Connection refused");
  struct Caso {
    TolvaneNetError error;
    std::string texto;
  };
  const std::vector<Caso> casos{
      {{Kind::SinPeer}, "nodo libp2p: la multiaddr no trae /p2p/<peer-id>"},
      {{Kind::DireccionInvalida, p2p::make_error(p2p::ErrorKind::Malformed, "hola")},
       "nodo libp2p: multiaddr inválida: malformed input: hola"},
      {{Kind::Nodo, lumo_net::NodeError{lumo_net::node_error::Listen{"/ip4/1.2.3.4/tcp/1", "ocupado"}}},
       "nodo libp2p: no se pudo escuchar en /ip4/1.2.3.4/tcp/1: ocupado"},
      {{Kind::Nodo, lumo_net::NodeError{lumo_net::node_error::Transport{"sin tcp"}}},
       "nodo libp2p: transport build failed: sin tcp"},
      {{Kind::AbrirStream, rechazo}, "abrir stream: i/o error: connect 127.0.0.1:9: Connection refused"},
      {{Kind::Marco, ErrorMarco{.kind = ErrorMarco::Kind::Grande}}, "marco inválido: sobre demasiado grande"},
      {{Kind::Io, ErrorMarco{.kind = ErrorMarco::Kind::Stream, .causa = reset}}, "io de red: reset"},
      {{Kind::Io, ErrorMarco{.kind = ErrorMarco::Kind::Rechazado, .causa = reset}},
       "io de red: el receptor no tomó el sobre: reset"},
      {{Kind::Io, ErrorMarco{.kind = ErrorMarco::Kind::Excede, .largo = 16777217}},
       "io de red: largo 16777217 excede el tope"},
      {{Kind::Io, ErrorMarco{.kind = ErrorMarco::Kind::SinCupo}}, "io de red: sin cupo para el marco"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(to_string(caso.error), caso.texto);
    EXPECT_EQ(fmt::format("{}", caso.error), caso.texto);
  }
}
}  // namespace
