/*
 * Checks how the config records are written to JSON and read back. Reading has two paths with the
 * same type rules: from_text decodes the text itself and reports line and column, while from_value
 * takes a parsed tree and reports none. A record may come as an object or as an array in
 * declaration order. The tests fix which keys are written, what a missing key becomes, and the
 * exact error texts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuro_config/nuro_config.hpp"
#include "platform/json/writer.hpp"

namespace {
using nuro_config::AgenteSettings;
using nuro_config::AiConfig;
using nuro_config::CuotaSettings;
using nuro_config::EntradaConfig;
using nuro_config::from_text;
using nuro_config::from_value;
using nuro_config::Json;
using nuro_config::NuroConfig;
using nuro_config::SemanticSettings;
using nuro_config::VozSettings;

// Lists the keys in the order the object iterates them, which is the order in which they are
// written.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Returns the error message, or a marker when the read succeeds, so an unexpected success shows up
// as a readable mismatch and not as access to an error that is not there.
template <class R>
std::string text_error(const std::string& text) {
  const auto r = from_text<R>(text);
  return r ? "<read>" : to_string(r.error());
}

// Same idea for the tree path. Json::parse has already settled repeated keys and dropped positions
// by then, so neither can appear in these messages.
template <class R>
std::string tree_error(const std::string& text) {
  const auto r = from_value<R>(Json::parse(text));
  return r ? "<read>" : to_string(r.error());
}

// The value of a config read from an empty record. It matches defaults() except for three strings,
// which are filled only in the defaults and come out empty when their key is missing. A field
// whose two values differ has to be added here.
NuroConfig as_if_missing() {
  NuroConfig expected = NuroConfig::defaults();
  expected.wallpaper_kind.clear();
  expected.wallpaper_procedural.clear();
  expected.ai.llm.backend.clear();
  return expected;
}

// Keys come out sorted by byte, not by declaration. The underscore sorts before the letter s, so
// the accent_gradient keys stand between accent and accents.
TEST(NuroConfigRecord, defaults_written_hold_all_keys_in_byte_order) {
  const Json v = to_json(NuroConfig::defaults());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"accent",
                                                  "accent_gradient_intensity",
                                                  "accent_gradient_span",
                                                  "accent_gradient_speed",
                                                  "accents",
                                                  "agente",
                                                  "ai",
                                                  "brovek_opacidad",
                                                  "confirmar_destructivas",
                                                  "cuota",
                                                  "dientes_outside",
                                                  "entrada",
                                                  "icon_palette",
                                                  "lang",
                                                  "modules",
                                                  "palette",
                                                  "recording_fake_time",
                                                  "recording_gradient_span",
                                                  "recording_gradient_speed",
                                                  "sarvik",
                                                  "sidebar_docked",
                                                  "theme_drift",
                                                  "theme_drift_hours",
                                                  "theme_variant",
                                                  "timefmt_24h",
                                                  "wallpaper_anim_path",
                                                  "wallpaper_interval_hours",
                                                  "wallpaper_kind",
                                                  "wallpaper_procedural",
                                                  "wallpaper_provider"}));
  EXPECT_EQ(v["modules"].dump(),
            R"({"brovek":true,"gavrel":true,"polvar":true,"tessolin":true,"trusk":true,"zunder":true})");
  EXPECT_EQ(v["accents"].dump(), R"(["#6E8CDC","#B9C9E8","#E8C97A","#E89B6E","#8FB58C"])");
  EXPECT_EQ(v["palette"].dump(), "{}");
  EXPECT_EQ(v["entrada"].dump(), R"({"rueda_raton":"","rueda_touchpad":""})");
  EXPECT_EQ(v["sarvik"].dump(), R"({"reactiva":true,"titila_idle":true})");
  // Kept as an unsigned number in the tree, matching the unsigned type that the reader expects.
  EXPECT_EQ(v["theme_drift_hours"].type(), Json::value_t::number_unsigned);
  EXPECT_EQ(v["brovek_opacidad"].dump(), "92");
  EXPECT_EQ(v["ai"]["llm"]["backend"], "deepseek");
}

TEST(NuroConfigRecord, empty_object_and_empty_array_give_the_values_for_missing_keys) {
  for (const char* text : {"{}", "[]", " \n{ }\t"}) {
    SCOPED_TRACE(text);
    const auto from_text_path = from_text<NuroConfig>(text);
    ASSERT_TRUE(from_text_path.has_value());
    EXPECT_EQ(*from_text_path, as_if_missing());
    EXPECT_EQ(*from_value<NuroConfig>(Json::parse(text)), as_if_missing());
  }
  // If the two were equal, the checks above could not tell missing-key values from the defaults.
  EXPECT_NE(as_if_missing(), NuroConfig::defaults());
}

// The array form has no keys, so position alone decides. Adding, removing or moving a field in the
// record shifts the values after it, and the list below has to follow.
TEST(NuroConfigRecord, array_form_fills_fields_in_declaration_order) {
  const auto one = from_text<NuroConfig>(R"(["x"])");
  ASSERT_TRUE(one.has_value());
  // A short array is allowed: one value fills theme_variant and the rest are treated as missing
  // keys.
  NuroConfig expected = as_if_missing();
  expected.theme_variant = "x";
  EXPECT_EQ(*one, expected);

  const NuroConfig d = NuroConfig::defaults();
  // One value per field, in declaration order, which differs from the sorted order of the written
  // keys. Most differ from the default, so a value that lands in the wrong field shows up.
  Json all = Json::array({d.theme_variant,
                          false,
                          3u,
                          d.accent_gradient_span,
                          d.accent_gradient_intensity,
                          d.accent_gradient_speed,
                          "10:00",
                          1u,
                          2u,
                          "dorrin",
                          Json::object({{"bg_app", "#000"}}),
                          Json::object(),
                          Json::array({"#fff"}),
                          "es-ES",
                          false,
                          false,
                          Json::object({{"brovek", false}}),
                          true,
                          false,
                          7u,
                          "p",
                          2u,
                          "k",
                          "a",
                          "w",
                          to_json(d.ai),
                          to_json(d.cuota),
                          Json::array({"natural"}),
                          Json::array({false}),
                          to_json(d.agente)});
  // Guards the list itself: with a value too few, the last field would quietly take its
  // missing-key value.
  ASSERT_EQ(all.size(), 30u);
  const auto thirty = from_value<NuroConfig>(all);
  ASSERT_TRUE(thirty.has_value()) << to_string(thirty.error());
  EXPECT_FALSE(thirty->theme_drift);
  EXPECT_EQ(thirty->theme_drift_hours, 3u);
  EXPECT_EQ(thirty->recording_fake_time, "10:00");
  EXPECT_EQ(thirty->brovek_opacidad, 7);
  EXPECT_EQ(thirty->wallpaper_procedural, "w");
  EXPECT_EQ(thirty->ai.llm.backend, "deepseek");
  // Nested records accept the array form as well. One element sets the first member, and the
  // second keeps its missing-key value, so titila_idle is still true.
  EXPECT_TRUE(thirty->entrada.raton_natural());
  EXPECT_FALSE(thirty->sarvik.reactiva);
  EXPECT_TRUE(thirty->sarvik.titila_idle);

  // One value more than there are fields. The tree path knows the full length and names 31, while
  // the text path stops where it expects the closing bracket and reports trailing characters.
  all.push_back(1);
  EXPECT_EQ(tree_error<NuroConfig>(all.dump()), "invalid length 31, expected fewer elements in array");
  // rfind from position 0 tests for a prefix, which leaves out the column, as that depends on how
  // long the dumped values are.
  EXPECT_EQ(text_error<NuroConfig>(all.dump()).rfind("trailing characters at line 1 column ", 0), 0u);
}

// Direct reads are all or nothing: one bad value fails the record. Numbers are not converted, so
// 24.0 and 1e2 are refused as floating point even though they are whole, and 4294967296 is one
// above the largest 32-bit value. The column is where the value begins: in the first case the
// brace, the quoted key, the colon and the space take 22 places, hence 23. For a repeated key it
// is the start of the second key.
TEST(NuroConfigRecord, values_of_the_wrong_form_fail_the_whole_read) {
  const struct {
    std::string text;
    std::string error;  // from text
  } cases[] = {
      {R"({"theme_drift_hours": 24.0})",
       "invalid type: floating point `24.0`, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": "24"})", "invalid type: string \"24\", expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": 1e2})",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
      {R"({"brovek_opacidad": 256})", "invalid value: integer `256`, expected u8 at line 1 column 21"},
      {R"({"lang": null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"theme_drift": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {R"({"accents": "x"})", "invalid type: string \"x\", expected a sequence at line 1 column 13"},
      {R"({"accents": ["a", 2]})", "invalid type: integer `2`, expected a string at line 1 column 19"},
      {R"({"modules": {"a": "yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
      {R"({"palette": []})", "invalid type: sequence, expected a map at line 1 column 13"},
      {"null", "invalid type: null, expected struct NuroConfig at line 1 column 1"},
      {"\n  7", "invalid type: integer `7`, expected struct NuroConfig at line 2 column 3"},
      {R"({"entrada": true})",
       "invalid type: boolean `true`, expected struct EntradaConfig at line 1 column 13"},
      {R"({"lang": "es"} x)", "trailing characters at line 1 column 16"},
      {"{\"lang\": \"a\",\n \"lang\": \"b\"}", "duplicate field `lang` at line 2 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<NuroConfig>(c.text), c.error);
  }
  // From a tree the same faults carry no position.
  EXPECT_EQ(tree_error<NuroConfig>(R"({"theme_drift_hours": -1})"),
            "invalid value: integer `-1`, expected u32");
}

// Sets values that differ from the defaults, writes them as indented text and reads them back. A
// field that the writer or the reader forgets would return with another value and break the
// comparison at the end. New fields should be set here too.
TEST(NuroConfigRecord, every_field_survives_the_file_form) {
  NuroConfig c = NuroConfig::defaults();
  c.theme_variant = "dark";
  c.theme_drift = false;
  // The largest 32-bit value, to show that the limit itself is accepted.
  c.theme_drift_hours = 4294967295u;
  c.accent_gradient_span = 1;
  c.accent_gradient_intensity = 2;
  c.accent_gradient_speed = 3;
  c.recording_fake_time = "2024-03-01 10:30";
  c.recording_gradient_span = 4;
  c.recording_gradient_speed = 5;
  c.accent = "#abc";
  c.palette = {{"bg_app", "#000"}, {"accent", "#fff"}};
  c.icon_palette = {{"fg_text", "#111"}};
  // The repeat shows that the list is not reduced to distinct values, and the quotes and newline
  // need escaping to survive.
  c.accents = {"#1", "#1", "\"quoted\"\n"};
  c.lang = "qu";
  c.timefmt_24h = false;
  c.confirmar_destructivas = false;
  c.modules = {{"nuevo", false}};
  c.dientes_outside = true;
  c.sidebar_docked = false;
  c.brovek_opacidad = 255;
  c.wallpaper_provider = "p";
  c.wallpaper_interval_hours = 6;
  // An empty string has to come back empty and not turn into the filled value that defaults() has
  // for this field.
  c.wallpaper_kind = "";
  c.wallpaper_anim_path = "/a/b.webm";
  c.wallpaper_procedural = "";
  c.ai.llm = {"b", "m", "k", "e", "a"};
  c.ai.principal_nombre = "Jefe";
  c.ai.ias = {{"IA", {"b2", "", "k2", "", ""}}};
  c.ai.por_rol = {{"chat", "IA"}};
  c.ai.por_app = {{"editor", "Jefe"}};
  // The largest 64-bit value. It survives only if it stays an integer throughout, as a double
  // cannot hold it exactly.
  c.ai.semantic = {true, "/run/s.sock", 18446744073709551615u};
  c.ai.voz = {"whisper", "piper", "Oye", true, true};
  c.cuota = {"/bin/cert", 9};
  // The leading space must come back too: the stored text is left alone, and trimming happens only
  // when the natural check is made.
  c.entrada = {" natural", "x"};
  c.sarvik = {false, false};
  c.agente.perfil = "op";
  // False has to stay distinct from unset, which is a third state for this switch.
  c.agente.turno = false;
  c.agente.root = true;
  c.agente.vencimiento = "v";
  c.agente.sesion = "s";
  c.agente.concedido_en = 1700000000;
  c.agente.revocado = true;
  c.agente.exigir_firma = true;
  c.agente.autoridades = {"a1"};
  c.agente.concesion_path = "/g";
  c.agente.escritorios = {2};
  c.agente.unidades = {"u"};
  c.agente.deploy_origenes = {"o"};
  c.agente.deploy_destinos = {"d"};
  c.agente.equipos = {"e"};
  c.agente.documentos = {"doc"};
  const auto back = from_text<NuroConfig>(platform::json::pretty(to_json(c)));
  ASSERT_TRUE(back.has_value()) << to_string(back.error());
  EXPECT_EQ(*back, c);
}

TEST(NuroConfigRecord, unknown_keys_are_skipped_and_a_tree_keeps_the_last_repeat) {
  // Key names are case sensitive, so Theme_Variant is just another unknown key, skipped like the
  // nested value beside it. theme_variant then takes its missing-key value.
  const auto r = from_text<NuroConfig>(R"({"Theme_Variant": "x", "otro": {"a": [null]}, "lang": "qu"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->theme_variant, "mirelle");
  EXPECT_EQ(r->lang, "qu");
  // Repeating a record key is an error on the text path, but a tree has room for one value per
  // key, and the last one is kept.
  const auto tree =
      nuro_config::from_value<NuroConfig>(*platform::json::parse_value(R"({"lang": "a", "lang": "b"})"));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->lang, "b");
  // Inside a map a repeated key keeps its last value on the text path too.
  const auto map = from_text<NuroConfig>(R"({"palette": {"accent": "#111", "accent": "#222"}})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->palette.at("accent"), "#222");
}

TEST(NuroConfigRecord, modules_hold_exactly_what_was_read) {
  const auto r = from_text<NuroConfig>(R"({"modules": {"tessolin": false, "nuevo": true}})");
  ASSERT_TRUE(r.has_value());
  // The map that was read replaces the default modules; they are not merged in.
  EXPECT_EQ(r->modules.size(), 2u);
  // A module that is not listed counts as enabled. That also explains the last check, where the
  // capitalised name is simply a different key that is absent.
  EXPECT_TRUE(r->module_enabled("brovek"));
  EXPECT_FALSE(r->module_enabled("tessolin"));
  EXPECT_TRUE(r->module_enabled("Tessolin"));

  NuroConfig c = NuroConfig::defaults();
  // Toggling starts from the effective state. The absent module counts as enabled, so the first
  // toggle stores false and the second stores true.
  c.toggle_module("nuevo");
  EXPECT_EQ(c.modules.at("nuevo"), false);
  c.toggle_module("nuevo");
  EXPECT_EQ(c.modules.at("nuevo"), true);
  c.toggle_module("tessolin");
  EXPECT_FALSE(c.module_enabled("tessolin"));
}

// Trimming covers Unicode spaces too, such as the no-break space and the ideographic space used
// here. The rest must match exactly: another case, an inner space or a full stop makes it not
// natural.
TEST(EntradaConfig, natural_needs_the_exact_word_after_trimming) {
  const struct {
    const char* text;
    bool natural;
  } cases[] = {
      {" natural\n", true}, {"\u00a0natural\u3000", true}, {"natural", true},   {"Natural", false},
      {"NATURAL", false},   {"natu ral", false},           {"natural.", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EntradaConfig e{c.text, c.text};
    EXPECT_EQ(e.raton_natural(), c.natural);
    EXPECT_EQ(e.touchpad_natural(), c.natural);
  }
}

TEST(EntradaConfig, reads_both_forms_inside_the_root_record) {
  const auto one = from_text<NuroConfig>(R"({"entrada": {"rueda_raton": "natural"}})");
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(one->entrada.raton_natural());
  EXPECT_FALSE(one->entrada.touchpad_natural());
  // One element sets the mouse wheel, the first member, and leaves the touchpad empty.
  const auto arr = from_text<NuroConfig>(R"({"entrada": ["natural"]})");
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(arr->entrada, (EntradaConfig{"natural", ""}));
  // The record has two members, so the third element is the fault, and column 24 is where it
  // begins.
  EXPECT_EQ(text_error<NuroConfig>(R"({"entrada": ["a", "b", "c"]})"),
            "trailing characters at line 1 column 24");
  EXPECT_EQ(text_error<NuroConfig>(R"({"entrada": {"rueda_raton": true}})"),
            "invalid type: boolean `true`, expected a string at line 1 column 29");
}

TEST(SarvikSettings, flags_default_to_true_and_take_only_booleans) {
  // An empty object, an empty array and a missing key must agree, so the true defaults cannot
  // depend on how the record was left out.
  for (const char* text : {R"({"sarvik": {}})", R"({"sarvik": []})", "{}"}) {
    SCOPED_TRACE(text);
    const auto r = from_text<NuroConfig>(text);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->sarvik.reactiva);
    EXPECT_TRUE(r->sarvik.titila_idle);
  }
  const auto off = from_text<NuroConfig>(R"({"sarvik": {"reactiva": false}})");
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->sarvik.reactiva);
  EXPECT_TRUE(off->sarvik.titila_idle);
  // Neither the text "false" nor 0 is taken as a boolean; the read fails and does not fall back to
  // the default.
  EXPECT_FALSE(from_text<NuroConfig>(R"({"sarvik": {"reactiva": "false"}})").has_value());
  EXPECT_FALSE(from_text<NuroConfig>(R"({"sarvik": {"reactiva": 0}})").has_value());
  EXPECT_EQ(text_error<NuroConfig>(R"({"sarvik": {"reactiva": true, "reactiva": true}})"),
            "duplicate field `reactiva` at line 1 column 31");
}

// These records write their empty and zero members too, unlike the optional parts of
// AgenteSettings and AiConfig.
TEST(SmallRecords, defaults_are_written_with_every_key) {
  EXPECT_EQ(to_json(SemanticSettings{}).dump(), R"({"dim":0,"enabled":false,"socket":""})");
  EXPECT_EQ(to_json(VozSettings{}).dump(),
            R"({"llamado":"","manos_libres":false,"stt":"","tts":"","wake":false})");
  EXPECT_EQ(to_json(CuotaSettings{}).dump(), R"({"certificador_bin":"","historias":0})");
}

TEST(SmallRecords, read_by_the_common_rules) {
  // The array is shorter than the record, so the second member keeps its default of 0.
  EXPECT_EQ(*from_text<CuotaSettings>(R"(["bin"])"), (CuotaSettings{"bin", 0}));
  EXPECT_EQ(*from_text<VozSettings>("[]"), VozSettings{});
  EXPECT_EQ(*from_text<SemanticSettings>("{}"), SemanticSettings{});
  EXPECT_EQ(*from_text<VozSettings>(R"({"stt": "s", "extra": {"x": [1]}})"),
            (VozSettings{"s", "", "", false, false}));
  // The faults are placed inside a full config to show that nesting does not change the message:
  // it names the type expected at the fault, not the record around it. The path to the value is
  // kept apart from the text.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"ai": {"voz": {"wake": null}}})", "invalid type: null, expected a boolean"},
      {R"({"ai": {"semantic": {"dim": -3}}})", "invalid value: integer `-3`, expected u64"},
      {R"({"ai": {"semantic": {"dim": 1.5}}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"cuota": {"historias": "2"}})", "invalid type: string \"2\", expected u64"},
      {R"({"cuota": ["a", 1, 2]})", "invalid length 3, expected fewer elements in array"},
      {R"({"ai": {"voz": null}})", "invalid type: null, expected struct VozSettings"},
      {R"({"ai": {"semantic": 1}})", "invalid type: integer `1`, expected struct SemanticSettings"},
      {R"({"cuota": "x"})", "invalid type: string \"x\", expected struct CuotaSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tree_error<NuroConfig>(c.text), c.error);
  }
}

TEST(VozSettings, effective_llamado_trims_or_falls_back) {
  VozSettings v;
  EXPECT_EQ(v.effective_llamado(), "brovek");
  v.llamado = " \t\n ";
  // Text made only of whitespace counts as empty and gives the fallback name.
  EXPECT_EQ(v.effective_llamado(), "brovek");
  v.llamado = "  Hola Nuro \u2028";
  // Only the ends are trimmed, the Unicode line separator included; the space between the words
  // stays.
  EXPECT_EQ(v.effective_llamado(), "Hola Nuro");
}

// Unset switches and empty lists are left out here, with one exception: autoridades is written
// even when it is empty.
TEST(AgenteSettings, default_writes_eight_keys) {
  const Json v = to_json(AgenteSettings{});
  EXPECT_EQ(v.dump(),
            R"({"autoridades":[],"concedido_en":0,"concesion_path":"","exigir_firma":false,"perfil":"",)"
            R"("revocado":false,"sesion":"","vencimiento":""})");
}

TEST(AgenteSettings, switches_are_tri_state_and_lists_written_when_filled) {
  AgenteSettings a;
  a.turno = false;
  a.escritorios = {3, 7};
  const Json v = to_json(a);
  // A switch that was set to false is written, while observe, which was never set, has no key at
  // all. Otherwise reading it back could not tell the two states apart.
  EXPECT_EQ(v["turno"], false);
  EXPECT_EQ(v["escritorios"].dump(), "[3,7]");
  EXPECT_FALSE(v.contains("observe"));
  EXPECT_FALSE(v.contains("unidades"));
  EXPECT_EQ(*from_value<AgenteSettings>(v), a);

  // Null is accepted for a switch and means unset, so it is not written again. The unknown key is
  // skipped on reading and is not carried over to the next write.
  const auto nulls = from_text<AgenteSettings>(R"({"turno": null, "root": true, "x": [1, {"y": 2}]})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->turno.has_value());
  EXPECT_EQ(nulls->root, true);
  EXPECT_FALSE(to_json(*nulls).contains("turno"));
  EXPECT_FALSE(to_json(*nulls).contains("x"));

  const auto arr = from_text<AgenteSettings>(R"(["p", true])");
  // The order of the array is again that of the declaration, with perfil first and turno second.
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(arr->perfil, "p");
  EXPECT_EQ(arr->turno, true);
  EXPECT_EQ(arr->observe, std::nullopt);
}

TEST(AgenteSettings, rejects_wrong_forms) {
  // Builds an array one element longer than the record accepts, so the 25th is at fault. The
  // opening takes 4 characters and each further element 6; 23 of those end at column 142, and
  // after a comma and a space the last null begins at 145.
  std::string twenty_five = "[\"p\"";
  for (int i = 1; i < 25; ++i) twenty_five += ", null";
  twenty_five += "]";
  // revocado is a plain boolean and refuses the null that turno accepts.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"revocado": null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"concedido_en": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"concedido_en": 1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 18"},
      {R"({"concedido_en": "1"})", "invalid type: string \"1\", expected u64 at line 1 column 18"},
      {R"({"perfil": "a", "perfil": null})", "duplicate field `perfil` at line 1 column 17"},
      {twenty_five, "trailing characters at line 1 column 145"},
      {"true", "invalid type: boolean `true`, expected struct AgenteSettings at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct AgenteSettings at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AgenteSettings>(c.text), c.error);
  }
  // The same repeat that fails from text above is accepted from a tree, with the last value kept.
  EXPECT_EQ(from_value<AgenteSettings>(Json::parse(R"({"perfil": "b"})"))->perfil, "b");
}

TEST(AiConfigRecord, writes_optional_collections_only_when_filled) {
  AiConfig ai;
  // ias, por_rol and por_app are missing because they are empty; the nested records are always
  // written, even with nothing set.
  EXPECT_EQ(keys_of(to_json(ai)), (std::vector<std::string>{"llm", "principal_nombre", "semantic", "voz"}));
  EXPECT_EQ(to_json(ai)["llm"].dump(),
            R"({"alcance":"","api_key":"","backend":"","endpoint":"","model":""})");
  ai.por_rol["chat"] = "IA";
  EXPECT_EQ(keys_of(to_json(ai)),
            (std::vector<std::string>{"llm", "por_rol", "principal_nombre", "semantic", "voz"}));
  ai.ias.push_back({"IA", {"b", "m", "k", "e", "a"}});
  // The settings are written flat beside nombre and not under a key of their own, and the sorting
  // mixes the two.
  EXPECT_EQ(to_json(ai)["ias"].dump(),
            R"([{"alcance":"a","api_key":"k","backend":"b","endpoint":"e","model":"m","nombre":"IA"}])");
  EXPECT_EQ(*from_value<AiConfig>(to_json(ai)), ai);
}

TEST(AiConfigRecord, reads_flattened_entries_and_array_forms) {
  const auto ai =
      from_text<AiConfig>(R"({"llm": ["b1", "m1"], "ias": [{"model": "m", "nombre": "A", "color": 3}]})");
  ASSERT_TRUE(ai.has_value()) << to_string(ai.error());
  // Two elements fill backend and model, the first two members.
  EXPECT_EQ(ai->llm, (nuro_config::LlmSettings{"b1", "m1", "", "", ""}));
  ASSERT_EQ(ai->ias.size(), 1u);
  EXPECT_EQ(ai->ias[0].nombre, "A");
  // The flat members are sorted out again whatever their order in the text, and the unknown color
  // is skipped.
  EXPECT_EQ(ai->ias[0].settings, (nuro_config::LlmSettings{"", "m", "", "", ""}));

  const auto only_model = from_text<NuroConfig>(R"({"ai": {"llm": {"model": "m"}}})");
  ASSERT_TRUE(only_model.has_value());
  // An llm object without a backend reads as empty and not as "deepseek"; when files are loaded,
  // that value comes from the defaults merged beneath them.
  EXPECT_EQ(only_model->ai.llm.backend, "");
  EXPECT_EQ(only_model->ai.llm.model, "m");
  EXPECT_TRUE(only_model->ai.ias.empty());

  // A list entry must be an object: the array form that llm accepts is refused for NamedLlm. An
  // llm array may hold five values, so in the second case the sixth is reported, at column 35.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"ias": [["A"]]})", "invalid type: sequence, expected struct NamedLlm at line 1 column 10"},
      {R"({"llm": ["a", "b", "c", "d", "e", "f"]})", "trailing characters at line 1 column 35"},
      {R"({"principal_nombre": null})", "invalid type: null, expected a string at line 1 column 22"},
      {R"({"por_app": {"editor": 7}})", "invalid type: integer `7`, expected a string at line 1 column 24"},
      {R"({"ias": {}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"ias": [{"model": 1, "nombre": "A"}]})",
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {R"({"ias": [{"nombre": "A", "nombre": "B"}]})", "duplicate field `nombre` at line 1 column 26"},
      {R"({"llm": {"backend": null}})", "invalid type: null, expected a string at line 1 column 21"},
      {R"({"llm": 5})", "invalid type: integer `5`, expected struct LlmSettings at line 1 column 9"},
      {"[]]", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AiConfig>(c.text), c.error);
  }
  EXPECT_EQ(tree_error<NuroConfig>(R"({"ai": 1})"), "invalid type: integer `1`, expected struct AiConfig");
}

TEST(AiConfigRecord, is_set_looks_at_the_backend_only) {
  // A backend of spaces only does not count as set, even with the other members filled.
  EXPECT_FALSE((nuro_config::LlmSettings{"   ", "m", "k", "e", "a"}.is_set()));
  EXPECT_TRUE((nuro_config::LlmSettings{"x", "", "", "", ""}.is_set()));
}

TEST(DecodeErrors, carry_the_path_to_the_value_at_fault) {
  const auto r = from_value<NuroConfig>(Json::parse(R"({"ai": {"ias": [{}, {"model": 1}]}})"));
  ASSERT_FALSE(r.has_value());
  // The path joins keys with dots and puts list positions in brackets counted from zero, so the
  // second entry is [1]. The same form appears as the key in the decode warnings.
  EXPECT_EQ(nuro_config::path_text(r.error().path), "ai.ias[1].model");
}
}  // namespace
