/*
 * Turns session and frame failures into the text shown to the user. A session error gives its own
 * phrase and then its cause, worded by the layer that produced it; a refused frame likewise
 * appends the stream's failure. The result reads from the outermost layer inwards.
 */
#include "tolvane_net/error.hpp"

#include <string_view>

#include "platform/overload.hpp"

namespace tolvane_net {
namespace {
std::string_view texto(TolvaneNetError::Kind kind) {
  using Kind = TolvaneNetError::Kind;
  switch (kind) {
    case Kind::DireccionInvalida:
      return "nodo libp2p: multiaddr inválida";
    case Kind::SinPeer:
      return "nodo libp2p: la multiaddr no trae /p2p/<peer-id>";
    case Kind::Nodo:
      return "nodo libp2p";
    case Kind::AbrirStream:
      return "abrir stream";
    case Kind::Marco:
      return "marco inválido";
    case Kind::Io:
      return "io de red";
  }
  // Reached only when `kind` holds a value outside the enumerators, since each case returns.
  return "red";
}
}  // namespace

std::string to_string(const ErrorMarco& error) {
  // Stays empty when no stream failure was recorded, and a Stream error then gives an empty text.
  const std::string causa = error.causa ? platform::p2p::to_string(*error.causa) : std::string();
  switch (error.kind) {
    case ErrorMarco::Kind::Stream:
      return causa;
    case ErrorMarco::Kind::Excede:
      return fmt::format("largo {} excede el tope", error.largo);
    case ErrorMarco::Kind::SinCupo:
      return "sin cupo para el marco";
    case ErrorMarco::Kind::Grande:
      return "sobre demasiado grande";
    case ErrorMarco::Kind::Rechazado:
      return fmt::format("el receptor no tomó el sobre: {}", causa);
  }
  return causa;
}

std::string to_string(const TolvaneNetError& error) {
  const std::string_view propio = texto(error.kind);
  // Kind Marco with a Grande cause, for instance, gives "marco inválido: sobre demasiado grande";
  // without a cause no colon is added.
  const auto con = [&](const std::string& causa) { return fmt::format("{}: {}", propio, causa); };
  return std::visit(platform::Overload{
                        [&](std::monostate) { return std::string(propio); },
                        [&](const platform::p2p::Error& e) { return con(platform::p2p::to_string(e)); },
                        [&](const lumo_net::NodeError& e) { return con(lumo_net::to_string(e)); },
                        [&](const ErrorMarco& e) { return con(to_string(e)); },
                    },
                    error.causa);
}
}  // namespace tolvane_net
