#include "nuro_config/nuro_config.hpp"

#include "lector.hpp"

namespace nuro_config {
std::string default_theme_variant() { return "mirelle"; }
std::string default_accent() { return "gradient"; }
std::vector<std::string> default_accents() {
  std::vector<std::string> out;
  for (const auto& accent : kAccents) out.emplace_back(accent.colour);
  return out;
}
std::string default_lang() { return "es-PE"; }
std::map<std::string, bool> default_modules() {
  return {{"tessolin", true}, {"brovek", true}, {"gavrel", true},
          {"zunder", true},   {"polvar", true}, {"trusk", true}};
}

NuroConfig NuroConfig::defaults() {
  NuroConfig out;
  out.wallpaper_kind = "remoto";
  out.wallpaper_procedural = "fluido";
  out.ai.llm.backend = "deepseek";
  return out;
}

bool NuroConfig::module_enabled(std::string_view name) const {
  const auto it = modules.find(std::string(name));
  return it == modules.end() || it->second;
}

void NuroConfig::toggle_module(std::string_view name) {
  const auto [it, inserted] = modules.try_emplace(std::string(name), false);
  if (!inserted) it->second = !it->second;
}

Json to_json(const NuroConfig& v) {
  using detail::unsigned_json;
  Json out = Json::object();
  out["theme_variant"] = v.theme_variant;
  out["theme_drift"] = v.theme_drift;
  out["theme_drift_hours"] = unsigned_json(v.theme_drift_hours);
  out["accent_gradient_span"] = unsigned_json(v.accent_gradient_span);
  out["accent_gradient_intensity"] = unsigned_json(v.accent_gradient_intensity);
  out["accent_gradient_speed"] = unsigned_json(v.accent_gradient_speed);
  out["recording_fake_time"] = v.recording_fake_time;
  out["recording_gradient_span"] = unsigned_json(v.recording_gradient_span);
  out["recording_gradient_speed"] = unsigned_json(v.recording_gradient_speed);
  out["accent"] = v.accent;
  out["palette"] = Json(v.palette);
  out["icon_palette"] = Json(v.icon_palette);
  out["accents"] = v.accents;
  out["lang"] = v.lang;
  out["timefmt_24h"] = v.timefmt_24h;
  out["confirmar_destructivas"] = v.confirmar_destructivas;
  out["modules"] = Json(v.modules);
  out["dientes_outside"] = v.dientes_outside;
  out["sidebar_docked"] = v.sidebar_docked;
  out["brovek_opacidad"] = unsigned_json(v.brovek_opacidad);
  out["wallpaper_provider"] = v.wallpaper_provider;
  out["wallpaper_interval_hours"] = unsigned_json(v.wallpaper_interval_hours);
  out["wallpaper_kind"] = v.wallpaper_kind;
  out["wallpaper_anim_path"] = v.wallpaper_anim_path;
  out["wallpaper_procedural"] = v.wallpaper_procedural;
  out["ai"] = to_json(v.ai);
  out["cuota"] = to_json(v.cuota);
  out["entrada"] = to_json(v.entrada);
  out["sarvik"] = to_json(v.sarvik);
  out["agente"] = to_json(v.agente);
  return out;
}

namespace detail {
Status read(NuroConfig& out, const Node& node, const Ctx& ctx) {
  using R = NuroConfig;
  static constexpr std::array<Field<R>, 30> kFields = {{
      {"theme_variant", [](R& r, const Node& n, const Ctx& c) { return read(r.theme_variant, n, c); }},
      {"theme_drift", [](R& r, const Node& n, const Ctx& c) { return read(r.theme_drift, n, c); }},
      {"theme_drift_hours",
       [](R& r, const Node& n, const Ctx& c) { return read(r.theme_drift_hours, n, c); }},
      {"accent_gradient_span",
       [](R& r, const Node& n, const Ctx& c) { return read(r.accent_gradient_span, n, c); }},
      {"accent_gradient_intensity",
       [](R& r, const Node& n, const Ctx& c) { return read(r.accent_gradient_intensity, n, c); }},
      {"accent_gradient_speed",
       [](R& r, const Node& n, const Ctx& c) { return read(r.accent_gradient_speed, n, c); }},
      {"recording_fake_time",
       [](R& r, const Node& n, const Ctx& c) { return read(r.recording_fake_time, n, c); }},
      {"recording_gradient_span",
       [](R& r, const Node& n, const Ctx& c) { return read(r.recording_gradient_span, n, c); }},
      {"recording_gradient_speed",
       [](R& r, const Node& n, const Ctx& c) { return read(r.recording_gradient_speed, n, c); }},
      {"accent", [](R& r, const Node& n, const Ctx& c) { return read(r.accent, n, c); }},
      {"palette", [](R& r, const Node& n, const Ctx& c) { return read(r.palette, n, c); }},
      {"icon_palette", [](R& r, const Node& n, const Ctx& c) { return read(r.icon_palette, n, c); }},
      {"accents", [](R& r, const Node& n, const Ctx& c) { return read(r.accents, n, c); }},
      {"lang", [](R& r, const Node& n, const Ctx& c) { return read(r.lang, n, c); }},
      {"timefmt_24h", [](R& r, const Node& n, const Ctx& c) { return read(r.timefmt_24h, n, c); }},
      {"confirmar_destructivas",
       [](R& r, const Node& n, const Ctx& c) { return read(r.confirmar_destructivas, n, c); }},
      {"modules", [](R& r, const Node& n, const Ctx& c) { return read(r.modules, n, c); }},
      {"dientes_outside", [](R& r, const Node& n, const Ctx& c) { return read(r.dientes_outside, n, c); }},
      {"sidebar_docked", [](R& r, const Node& n, const Ctx& c) { return read(r.sidebar_docked, n, c); }},
      {"brovek_opacidad", [](R& r, const Node& n, const Ctx& c) { return read(r.brovek_opacidad, n, c); }},
      {"wallpaper_provider",
       [](R& r, const Node& n, const Ctx& c) { return read(r.wallpaper_provider, n, c); }},
      {"wallpaper_interval_hours",
       [](R& r, const Node& n, const Ctx& c) { return read(r.wallpaper_interval_hours, n, c); }},
      {"wallpaper_kind", [](R& r, const Node& n, const Ctx& c) { return read(r.wallpaper_kind, n, c); }},
      {"wallpaper_anim_path",
       [](R& r, const Node& n, const Ctx& c) { return read(r.wallpaper_anim_path, n, c); }},
      {"wallpaper_procedural",
       [](R& r, const Node& n, const Ctx& c) { return read(r.wallpaper_procedural, n, c); }},
      {"ai", [](R& r, const Node& n, const Ctx& c) { return read(r.ai, n, c); }},
      {"cuota", [](R& r, const Node& n, const Ctx& c) { return read(r.cuota, n, c); }},
      {"entrada", [](R& r, const Node& n, const Ctx& c) { return read(r.entrada, n, c); }},
      {"sarvik", [](R& r, const Node& n, const Ctx& c) { return read(r.sarvik, n, c); }},
      {"agente", [](R& r, const Node& n, const Ctx& c) { return read(r.agente, n, c); }},
  }};
  return read_record(out, node, ctx, "struct NuroConfig", kFields);
}
}  // namespace detail
}  // namespace nuro_config
