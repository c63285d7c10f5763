// The layered settings and the recording clock, from any text: merging a layer twice is merging it
// once, the merged tree reads to a record that writes back to itself, and the clock's steps keep
// their stakes straight and write a file that reads back to the same clock.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "nuro_config/layers.hpp"
#include "nuro_config/nuro_config.hpp"
#include "nuro_config/reloj/reloj.hpp"

namespace {
using nuro_config::Json;
using nuro_config::reloj::RelojDeGrabacion;

// The input's parts, split at 0xff, which no JSON text holds.
std::vector<std::string_view> partes(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto corte = text.find('\xff');
    out.push_back(text.substr(0, corte));
    if (corte == std::string_view::npos) return out;
    text.remove_prefix(corte + 1);
  }
}

template <class Merge>
void capa(Json& acc, std::string_view text, Merge merge) {
  auto tree = platform::json::parse_value(text);
  if (!tree) return;
  merge(acc, Json(*tree));
  Json twice = acc;
  merge(twice, std::move(*tree));
  if (twice != acc) std::abort();
  Json self = acc;
  merge(self, Json(acc));
  if (self != acc) std::abort();
}

bool finito(const RelojDeGrabacion& r) {
  bool ok = std::isfinite(r.real_inicio) && std::isfinite(r.hora_inicio) && std::isfinite(r.gradiente_inicio) &&
            std::isfinite(r.velocidad) && std::isfinite(r.hora_fin) && std::isfinite(r.gradiente_fin);
  for (const auto& e : r.estacas) ok = ok && std::isfinite(e.hora) && std::isfinite(e.gradiente) && std::isfinite(e.creada);
  return ok;
}

// A clock with finite numbers is saved to a file that reads back to it.
void ida_y_vuelta(const RelojDeGrabacion& r) {
  if (!finito(r)) return;
  const auto again = nuro_config::from_text<RelojDeGrabacion>(nuro_config::reloj::to_file_text(r));
  if (!again || !(*again == r)) std::abort();
}

void reloj(std::string_view text, const nuro_config::NuroConfig& config, std::string_view numeros) {
  using namespace nuro_config::reloj;
  const auto leido = nuro_config::from_text<RelojDeGrabacion>(text);
  if (!leido) return;
  const RelojDeGrabacion& r = *leido;
  ida_y_vuelta(r);
  const double x = r.real_inicio + static_cast<double>(numeros.size());

  const RelojDeGrabacion a = arranque(r, config, x);
  if (!a.grabando || a.real_inicio != x || a.desde) std::abort();
  if (a.estacas.size() != r.estacas.size() && a.estacas.size() != r.estacas.size() + 1) std::abort();
  if (a.estacas.size() > r.estacas.size() && (a.estacas.back().n != r.proxima() || a.toma_desde != a.estacas.back().n))
    std::abort();
  if (r.desde && r.estaca(*r.desde) != nullptr && a.toma_desde != r.desde) std::abort();
  ida_y_vuelta(a);

  const RelojDeGrabacion c = cierre(a, x + 1);
  if (c.grabando || !(cierre(c, x + 2) == c)) std::abort();
  ida_y_vuelta(c);

  const RelojDeGrabacion k = clavar(a, x + 3, "toma.wav");
  if (k.grabando || k.desde || k.estacas.size() != a.estacas.size() + 1) std::abort();
  if (k.estacas.back().n != a.proxima() || k.toma_desde != k.estacas.back().n || k.estacas.back().desde != a.toma_desde)
    std::abort();
  ida_y_vuelta(k);

  std::vector<std::uint32_t> quitar;
  for (const char n : numeros) quitar.push_back(static_cast<unsigned char>(n) % 8);
  const auto [q, archivos] = quitar_estacas(k, quitar);
  std::size_t con_archivo = 0;
  for (const auto& e : k.estacas) {
    if (std::find(quitar.begin(), quitar.end(), e.n) != quitar.end())
      con_archivo += e.archivo.empty() ? 0U : 1U;
  }
  if (archivos.size() != con_archivo) std::abort();
  for (const auto& e : q.estacas) {
    if (std::find(quitar.begin(), quitar.end(), e.n) != quitar.end()) std::abort();
  }
  ida_y_vuelta(q);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parte = partes(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto en = [&](std::size_t i) { return i < parte.size() ? parte[i] : std::string_view(); };

  // As the effective settings are made: defaults, user file, credentials, context file.
  Json acc = to_json(nuro_config::NuroConfig::defaults());
  capa(acc, en(0), [](Json& base, Json overlay) { nuro_config::merge_json(base, std::move(overlay)); });
  capa(acc, en(1), [](Json& base, Json overlay) { nuro_config::merge_secrets(base, std::move(overlay)); });
  capa(acc, en(2), [](Json& base, Json overlay) { nuro_config::merge_json(base, std::move(overlay)); });
  auto config = nuro_config::from_value<nuro_config::NuroConfig>(acc);
  if (config) {
    const auto again = nuro_config::from_value<nuro_config::NuroConfig>(to_json(*config));
    if (!again || !(*again == *config)) std::abort();
  }
  reloj(en(3), config ? *config : nuro_config::NuroConfig::defaults(), en(4));
  return 0;
}
