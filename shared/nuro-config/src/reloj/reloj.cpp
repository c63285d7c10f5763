#include "nuro_config/reloj/reloj.hpp"

#include <algorithm>
#include <chrono>

#include "lector.hpp"
#include "platform/localtime/localtime.hpp"
#include "trim.hpp"
#include "ttl_cache.hpp"

namespace nuro_config::reloj {
namespace {
bool contains(const std::vector<std::uint32_t>& numbers, std::uint32_t n) {
  return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
}
}  // namespace

const Estaca* RelojDeGrabacion::estaca(std::uint32_t n) const {
  const auto it = std::find_if(estacas.begin(), estacas.end(), [&](const Estaca& e) { return e.n == n; });
  return it == estacas.end() ? nullptr : &*it;
}

std::optional<std::uint32_t> RelojDeGrabacion::partida() const {
  if (desde && estaca(*desde) != nullptr) return desde;
  return toma_desde;
}

std::uint32_t RelojDeGrabacion::proxima() const {
  std::uint32_t next = 0;
  for (const auto& e : estacas) next = std::max(next, static_cast<std::uint32_t>(e.n + 1));
  return next;
}

double reloj_real() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration<double>(since).count();
}

RelojDeGrabacion reloj_de_grabacion_a(std::chrono::steady_clock::time_point now) {
  // Leaked on purpose: the detached debounce thread may still read it while the process exits.
  static auto* cache = new detail::TtlCache<RelojDeGrabacion>(std::chrono::milliseconds(500));
  return cache->get(
      now, [] { return reloj_de_grabacion_en(std::nullopt); }, true);
}

RelojDeGrabacion reloj_de_grabacion() { return reloj_de_grabacion_a(std::chrono::steady_clock::now()); }

double reloj_ahora() {
  const RelojDeGrabacion r = reloj_de_grabacion();
  const double now = reloj_real();
  return r.grabando ? (now - r.real_inicio) + r.hora_inicio : now;
}

double velocidad_del_escritorio(const NuroConfig& config) {
  return static_cast<double>(std::min<std::uint32_t>(config.accent_gradient_speed, 1000)) / 100.0;
}

double gradiente_en(const RelojDeGrabacion& r, const NuroConfig& config, double x) {
  if (r.grabando) return (x - r.real_inicio) * r.velocidad + r.gradiente_inicio;
  return x * velocidad_del_escritorio(config);
}

double tiempo_del_gradiente(const NuroConfig& config) {
  return gradiente_en(reloj_de_grabacion(), config, reloj_real());
}

std::uint32_t arco_del_gradiente(const NuroConfig& config) {
  const RelojDeGrabacion r = reloj_de_grabacion();
  return r.grabando && r.arco != 0 ? r.arco : config.accent_gradient_span;
}

std::optional<std::int64_t> leer_hora_falsa(std::string_view text) {
  const std::string_view trimmed = nuro_config::detail::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const auto local = platform::localtime::parse(trimmed);
  if (!local) return std::nullopt;
  return platform::localtime::to_epoch_seconds(*local);
}

RelojDeGrabacion arranque(const RelojDeGrabacion& r, const NuroConfig& config, double x) {
  const std::string fake(nuro_config::detail::trim(config.recording_fake_time));
  const auto fake_time = leer_hora_falsa(fake);
  RelojDeGrabacion out = r;
  out.grabando = true;
  out.real_inicio = x;
  out.velocidad = static_cast<double>(std::min<std::uint32_t>(config.recording_gradient_speed, 1000)) / 100.0;
  out.arco = config.recording_gradient_span;
  out.hora_pedida = fake;
  out.desde.reset();

  if (r.desde) {
    if (const Estaca* from = r.estaca(*r.desde)) {
      out.hora_inicio = fake_time ? from->hora : x;
      out.gradiente_inicio = from->gradiente;
      out.toma_desde = from->n;
      return out;
    }
  }
  const bool same = fake == r.hora_pedida && r.hora_fin > 0;
  if (fake_time) {
    out.hora_inicio = same ? r.hora_fin : static_cast<double>(*fake_time);
  } else {
    out.hora_inicio = x;
  }
  out.gradiente_inicio = r.gradiente_fin == 0 ? x * velocidad_del_escritorio(config) : r.gradiente_fin;
  const bool add = fake.empty() ? r.estacas.empty() : !(same && !r.estacas.empty());
  if (add) {
    const std::uint32_t n = r.proxima();
    out.estacas.push_back(Estaca{n, out.hora_inicio, out.gradiente_inicio, std::nullopt, x, ""});
    out.toma_desde = n;
  }
  return out;
}

RelojDeGrabacion cierre(const RelojDeGrabacion& r, double x) {
  if (!r.grabando) return r;
  RelojDeGrabacion out = r;
  out.grabando = false;
  out.hora_fin = r.hora_inicio + (x - r.real_inicio);
  out.gradiente_fin = r.velocidad * (x - r.real_inicio) + r.gradiente_inicio;
  return out;
}

RelojDeGrabacion clavar(const RelojDeGrabacion& r, double x, std::string_view archivo) {
  RelojDeGrabacion out = cierre(r, x);
  const std::uint32_t n = out.proxima();
  out.estacas.push_back(Estaca{n, out.hora_fin, out.gradiente_fin, out.toma_desde, x, std::string(archivo)});
  out.desde.reset();
  out.toma_desde = n;
  return out;
}

std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(
    const RelojDeGrabacion& r, const std::vector<std::uint32_t>& numeros) {
  std::vector<std::string> files;
  std::vector<Estaca> kept;
  for (const auto& e : r.estacas) {
    if (contains(numeros, e.n)) {
      if (!e.archivo.empty()) files.push_back(e.archivo);
    } else {
      kept.push_back(e);
    }
  }
  if (kept.empty()) return {RelojDeGrabacion{}, std::move(files)};
  RelojDeGrabacion out = r;
  out.estacas = std::move(kept);

  std::optional<std::uint32_t> pointed = r.desde && r.estaca(*r.desde) != nullptr ? r.desde : r.toma_desde;
  if (!pointed || !contains(numeros, *pointed)) return {std::move(out), std::move(files)};
  std::optional<std::uint32_t> repaired;
  std::uint32_t current = *pointed;
  for (std::size_t step = 0; step < r.estacas.size(); ++step) {
    const Estaca* removed = r.estaca(current);
    if (removed == nullptr || !removed->desde) break;
    if (!contains(numeros, *removed->desde)) {
      repaired = removed->desde;
      break;
    }
    current = *removed->desde;
  }
  out.desde = repaired;
  out.toma_desde = repaired;
  return {std::move(out), std::move(files)};
}
}  // namespace nuro_config::reloj

namespace nuro_config::detail {
Status read(reloj::Estaca& out, const Node& node, const Ctx& ctx) {
  using R = reloj::Estaca;
  static constexpr std::array<Field<R>, 6> kFields = {{
      {"n", [](R& r, const Node& n, const Ctx& c) { return read(r.n, n, c); }, true},
      {"hora", [](R& r, const Node& n, const Ctx& c) { return read(r.hora, n, c); }, true},
      {"gradiente", [](R& r, const Node& n, const Ctx& c) { return read(r.gradiente, n, c); }, true},
      {"desde", [](R& r, const Node& n, const Ctx& c) { return read(r.desde, n, c); }},
      {"creada", [](R& r, const Node& n, const Ctx& c) { return read(r.creada, n, c); }},
      {"archivo", [](R& r, const Node& n, const Ctx& c) { return read(r.archivo, n, c); }},
  }};
  return read_record(out, node, ctx, "struct Estaca", kFields);
}

Status read(reloj::RelojDeGrabacion& out, const Node& node, const Ctx& ctx) {
  using R = reloj::RelojDeGrabacion;
  static constexpr std::array<Field<R>, 12> kFields = {{
      {"grabando", [](R& r, const Node& n, const Ctx& c) { return read(r.grabando, n, c); }},
      {"real_inicio", [](R& r, const Node& n, const Ctx& c) { return read(r.real_inicio, n, c); }},
      {"hora_inicio", [](R& r, const Node& n, const Ctx& c) { return read(r.hora_inicio, n, c); }},
      {"gradiente_inicio", [](R& r, const Node& n, const Ctx& c) { return read(r.gradiente_inicio, n, c); }},
      {"velocidad", [](R& r, const Node& n, const Ctx& c) { return read(r.velocidad, n, c); }},
      {"arco", [](R& r, const Node& n, const Ctx& c) { return read(r.arco, n, c); }},
      {"hora_pedida", [](R& r, const Node& n, const Ctx& c) { return read(r.hora_pedida, n, c); }},
      {"hora_fin", [](R& r, const Node& n, const Ctx& c) { return read(r.hora_fin, n, c); }},
      {"gradiente_fin", [](R& r, const Node& n, const Ctx& c) { return read(r.gradiente_fin, n, c); }},
      {"estacas", [](R& r, const Node& n, const Ctx& c) { return read(r.estacas, n, c); }},
      {"desde", [](R& r, const Node& n, const Ctx& c) { return read(r.desde, n, c); }},
      {"toma_desde", [](R& r, const Node& n, const Ctx& c) { return read(r.toma_desde, n, c); }},
  }};
  return read_record(out, node, ctx, "struct RelojDeGrabacion", kFields);
}
}  // namespace nuro_config::detail
