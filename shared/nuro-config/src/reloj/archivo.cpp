#include <sys/stat.h>

#include <utility>

#include "apartar.hpp"
#include "layer_file.hpp"
#include "nuro_config/reloj/reloj.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/json/writer.hpp"

namespace nuro_config::reloj {
namespace fs = std::filesystem;
using platform::json::OrderedValue;

namespace {
constexpr const char* kFileName = "reloj-de-grabacion.json";
constexpr mode_t kFileMode = 0644;

std::optional<std::string> clock_rejected(std::string_view text) {
  auto reloj = from_text<RelojDeGrabacion>(text);
  if (reloj) return std::nullopt;
  return to_string(reloj.error());
}

OrderedValue optional_number(const std::optional<std::uint32_t>& v) {
  return v ? OrderedValue(static_cast<std::uint64_t>(*v)) : OrderedValue(nullptr);
}
}  // namespace

OrderedValue to_json(const Estaca& e) {
  OrderedValue out = OrderedValue::object();
  out["n"] = static_cast<std::uint64_t>(e.n);
  out["hora"] = e.hora;
  out["gradiente"] = e.gradiente;
  out["desde"] = optional_number(e.desde);
  out["creada"] = e.creada;
  out["archivo"] = e.archivo;
  return out;
}

OrderedValue to_json(const RelojDeGrabacion& r) {
  OrderedValue out = OrderedValue::object();
  out["grabando"] = r.grabando;
  out["real_inicio"] = r.real_inicio;
  out["hora_inicio"] = r.hora_inicio;
  out["gradiente_inicio"] = r.gradiente_inicio;
  out["velocidad"] = r.velocidad;
  out["arco"] = static_cast<std::uint64_t>(r.arco);
  out["hora_pedida"] = r.hora_pedida;
  out["hora_fin"] = r.hora_fin;
  out["gradiente_fin"] = r.gradiente_fin;
  OrderedValue estacas = OrderedValue::array();
  for (const auto& e : r.estacas) estacas.push_back(to_json(e));
  out["estacas"] = std::move(estacas);
  out["desde"] = optional_number(r.desde);
  out["toma_desde"] = optional_number(r.toma_desde);
  return out;
}

std::string to_file_text(const RelojDeGrabacion& r) { return platform::json::pretty(to_json(r)); }

std::optional<fs::path> ruta_del_reloj(const std::optional<fs::path>& base) {
  if (base) return *base / ".local/state" / "nuro" / kFileName;
  if (auto dir = platform::dirs::state_dir("nuro")) return *dir / kFileName;
  if (auto dir = platform::dirs::data_local_dir("nuro")) return *dir / kFileName;
  return std::nullopt;
}

RelojDeGrabacion reloj_de_grabacion_en(const std::optional<fs::path>& base) {
  const auto path = ruta_del_reloj(base);
  if (!path) return {};
  const auto text = platform::fsutil::read_file(*path, detail::kMaxFileBytes);
  if (!text) return {};
  auto reloj = from_text<RelojDeGrabacion>(*text);
  if (!reloj) return {};
  return std::move(*reloj);
}

void guardar(const RelojDeGrabacion& reloj, const std::optional<fs::path>& base) {
  const auto path = ruta_del_reloj(base);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  // A clock that read as the default one still holds the takes and stakes the user made.
  if (!detail::apartar_si_ilegible(*path, clock_rejected)) return;
  [[maybe_unused]] const auto written =
      platform::fsutil::write_atomically(*path, to_file_text(reloj), kFileMode);
}

void empezar_grabacion_en(const std::optional<fs::path>& base, const NuroConfig& config) {
  guardar(arranque(reloj_de_grabacion_en(base), config, reloj_real()), base);
}

void terminar_grabacion_en(const std::optional<fs::path>& base) {
  guardar(cierre(reloj_de_grabacion_en(base), reloj_real()), base);
}

void clavar_estaca_en(const std::optional<fs::path>& base, std::string_view archivo) {
  guardar(clavar(reloj_de_grabacion_en(base), reloj_real(), archivo), base);
}

void elegir_estaca(std::optional<std::uint32_t> n) {
  RelojDeGrabacion reloj = reloj_de_grabacion_en(std::nullopt);
  reloj.desde = n && reloj.estaca(*n) != nullptr ? n : std::nullopt;
  guardar(reloj, std::nullopt);
}

void borrar_estacas() { guardar(RelojDeGrabacion{}, std::nullopt); }

std::vector<std::string> borrar_tomas(const std::vector<std::uint32_t>& numeros) {
  auto [reloj, files] = quitar_estacas(reloj_de_grabacion_en(std::nullopt), numeros);
  guardar(reloj, std::nullopt);
  return std::move(files);
}
}  // namespace nuro_config::reloj
