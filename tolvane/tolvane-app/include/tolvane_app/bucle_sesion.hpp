#pragma once

#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/channel/channel.hpp"
#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/red.hpp"
#include "tolvane_net/identidad.hpp"
#include "tolvane_net/plazo_marco.hpp"

namespace tolvane_app {
/// The session loop: creates the node on `runtime`, listens on `escucha`, reports the shareable
/// address, announces itself, receives envelopes into `ui`, and serves the UI's commands in order
/// until `mandos` closes. Each joined peer has its own sender, in order, each send bounded by
/// `plazo`, so a peer that takes nothing delays no other. Runs on a strand of its own.
asio::awaitable<void> bucle_sesion(asio::any_io_executor runtime, platform::channel::Receiver<Mando> mandos,
                                   quorvel_ui::Handle<Msg> ui, tolvane_net::Identidad identidad,
                                   std::string escucha = std::string(kEscuchaSesion),
                                   tolvane_net::PlazoMarco plazo = {});
}  // namespace tolvane_app
