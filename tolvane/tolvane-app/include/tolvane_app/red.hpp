#pragma once

#include <string_view>

#include "platform/channel/channel.hpp"
#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_net/identidad.hpp"

namespace tolvane_app {
/// Where a session listens: every local IPv4 address, on a port the system chooses.
inline constexpr std::string_view kEscuchaSesion = "/ip4/0.0.0.0/tcp/0";

/// The network thread's body: builds a multi-thread runtime and runs the session loop on it until
/// the UI drops its side of `mandos`; then drops the runtime, which stops every network task.
void correr_red(platform::channel::Receiver<Mando> mandos, quorvel_ui::Handle<Msg> ui,
                tolvane_net::Identidad identidad);
}  // namespace tolvane_app
