#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/peer_id.hpp"
#include "tolvane_net/cupo.hpp"

namespace {
using tolvane_net::Cupo;

constexpr std::size_t kPeers = 4;

const std::array<platform::p2p::PeerId, kPeers>& peers() {
  static const auto all = [] {
    std::array<platform::p2p::PeerId, kPeers> out;
    for (std::size_t i = 0; i < kPeers; ++i) {
      std::array<std::uint8_t, 32> seed{};
      seed.fill(static_cast<std::uint8_t>(i + 1));
      out[i] = platform::p2p::PeerId::from_public_key(platform::p2p::Keypair::from_seed(seed).public_key());
    }
    return out;
  }();
  return all;
}

// What the account should hold, kept beside it.
struct Lectura {
  std::size_t peer = 0;
  std::size_t reservado = 0;
  bool cortada = false;
  std::optional<Cupo::Entrada> entrada;
};

struct Modelo {
  tolvane_net::LimitesRecepcion limites;
  std::vector<std::unique_ptr<Lectura>> lecturas;

  std::size_t bytes(std::size_t peer) const {
    std::size_t n = 0;
    for (const auto& l : lecturas)
      if (l->peer == peer && !l->cortada) n += l->reservado;
    return n;
  }
  std::size_t total() const {
    std::size_t n = 0;
    for (const auto& l : lecturas)
      if (!l->cortada) n += l->reservado;
    return n;
  }
  std::size_t streams(std::size_t peer) const {
    return static_cast<std::size_t>(std::ranges::count_if(lecturas, [&](const auto& l) { return l->peer == peer; }));
  }
  std::size_t con_streams() const {
    std::size_t n = 0;
    for (std::size_t p = 0; p < kPeers; ++p) n += streams(p) > 0 ? 1U : 0U;
    return n;
  }
};
}  // namespace

// The receive budget driven by a script of admissions, growths and ends of streams of four peers,
// checked against what its contract promises: no peer past its stream count or its bytes, never
// more than the total held, a growth refused only over a limit or for a peer above its fair share,
// and room for a peer under its share taken only from the largest frames of the peers above theirs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  Modelo m;
  m.limites.streams_por_peer = 1 + data[0] % 4;
  m.limites.bytes_por_peer = 1 + (std::size_t{data[1]} << 8 | data[2]);
  m.limites.bytes_total = 1 + (std::size_t{data[3]} << 8 | data[4]);
  const auto cupo = std::make_shared<Cupo>(m.limites);

  for (std::size_t at = 5; at + 3 <= size; at += 3) {
    const std::uint8_t op = data[at] % 3;
    const std::uint8_t a = data[at + 1];
    const std::uint8_t b = data[at + 2];
    if (op == 0) {
      const std::size_t peer = a % kPeers;
      auto lectura = std::make_unique<Lectura>();
      lectura->peer = peer;
      Lectura* propia = lectura.get();
      const bool lleno = m.streams(peer) >= m.limites.streams_por_peer;
      auto entrada = Cupo::admitir(cupo, peers()[peer], [&m, propia] {
        // Called while the account is locked, in the middle of a growth: the model follows each cut.
        if (propia->cortada || propia->reservado == 0) __builtin_trap();
        const std::size_t cuota = m.limites.bytes_total / std::max<std::size_t>(m.con_streams(), 1);
        const std::size_t suyos = m.bytes(propia->peer);
        if (suyos <= cuota) __builtin_trap();
        for (std::size_t p = 0; p < kPeers; ++p)
          if (m.bytes(p) > cuota && m.bytes(p) > suyos) __builtin_trap();
        for (const auto& l : m.lecturas)
          if (l->peer == propia->peer && !l->cortada && l->reservado > propia->reservado) __builtin_trap();
        propia->cortada = true;
      });
      if (entrada.has_value() == lleno) __builtin_trap();
      if (!entrada) continue;
      lectura->entrada.emplace(std::move(*entrada));
      m.lecturas.push_back(std::move(lectura));
    } else if (op == 1 && !m.lecturas.empty()) {
      Lectura& l = *m.lecturas[a % m.lecturas.size()];
      const std::size_t capacidad = std::size_t{b} * (m.limites.bytes_total / 128 + 1);
      bool espera = true;
      if (l.cortada) {
        espera = false;
      } else if (capacidad > l.reservado) {
        const std::size_t mas = capacidad - l.reservado;
        const std::size_t mios = m.bytes(l.peer);
        const std::size_t cuota = m.limites.bytes_total / std::max<std::size_t>(m.con_streams(), 1);
        if (mios + mas > m.limites.bytes_por_peer) espera = false;
        else if (m.total() + mas > m.limites.bytes_total && mios + mas > cuota) espera = false;
      }
      const bool cortada_antes = l.cortada;
      const bool crecio = l.entrada->crecer(capacidad);
      if (crecio != espera) __builtin_trap();
      if (l.cortada != cortada_antes) __builtin_trap();  // a growth never cuts its own stream
      if (crecio) l.reservado = std::max(l.reservado, capacidad);
    } else if (op == 2 && !m.lecturas.empty()) {
      m.lecturas.erase(m.lecturas.begin() + static_cast<std::ptrdiff_t>(a % m.lecturas.size()));
    }
    if (m.total() > m.limites.bytes_total) __builtin_trap();
    for (std::size_t p = 0; p < kPeers; ++p) {
      if (m.bytes(p) > m.limites.bytes_por_peer) __builtin_trap();
      if (m.streams(p) > m.limites.streams_por_peer) __builtin_trap();
    }
  }
  // Once every stream has ended the account is empty again: each peer is admitted and may take
  // all the room one peer is allowed.
  m.lecturas.clear();
  for (std::size_t p = 0; p < kPeers; ++p) {
    auto entrada = Cupo::admitir(cupo, peers()[p]);
    if (!entrada) __builtin_trap();
    const std::size_t todo = std::min(m.limites.bytes_por_peer, m.limites.bytes_total);
    if (!entrada->crecer(todo)) __builtin_trap();
  }
  return 0;
}
