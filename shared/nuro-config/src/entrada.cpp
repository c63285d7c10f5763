#include "nuro_config/entrada.hpp"

#include "lector.hpp"
#include "trim.hpp"

namespace nuro_config {
bool EntradaConfig::raton_natural() const { return detail::trim(rueda_raton) == "natural"; }
bool EntradaConfig::touchpad_natural() const { return detail::trim(rueda_touchpad) == "natural"; }

Json to_json(const EntradaConfig& v) {
  return Json::object({{"rueda_raton", v.rueda_raton}, {"rueda_touchpad", v.rueda_touchpad}});
}

Json to_json(const SarvikSettings& v) {
  return Json::object({{"reactiva", v.reactiva}, {"titila_idle", v.titila_idle}});
}

namespace detail {
Status read(EntradaConfig& out, const Node& node, const Ctx& ctx) {
  using R = EntradaConfig;
  static constexpr std::array<Field<R>, 2> kFields = {{
      {"rueda_raton", [](R& r, const Node& n, const Ctx& c) { return read(r.rueda_raton, n, c); }},
      {"rueda_touchpad", [](R& r, const Node& n, const Ctx& c) { return read(r.rueda_touchpad, n, c); }},
  }};
  return read_record(out, node, ctx, "struct EntradaConfig", kFields);
}

Status read(SarvikSettings& out, const Node& node, const Ctx& ctx) {
  using R = SarvikSettings;
  static constexpr std::array<Field<R>, 2> kFields = {{
      {"reactiva", [](R& r, const Node& n, const Ctx& c) { return read(r.reactiva, n, c); }},
      {"titila_idle", [](R& r, const Node& n, const Ctx& c) { return read(r.titila_idle, n, c); }},
  }};
  return read_record(out, node, ctx, "struct SarvikSettings", kFields);
}
}  // namespace detail
}  // namespace nuro_config
