/*
 * Checks how a config is put together from its files. On top of the defaults come config.json,
 * credenciales.json and context.json, merged as JSON trees before the result is decoded, so a
 * later file wins key by key. The tests also cover reading a single layer, which skips the merge
 * and has stricter text rules, and what gets logged when a file or a value is bad. Each works in a
 * temporary home.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "nuro_config/layers.hpp"
#include "nuro_config/nuro_config.hpp"
#include "test_home.hpp"

namespace {
namespace fs = std::filesystem;
using nuro_config::Capa;
using nuro_config::efectiva_hasta;
using nuro_config::Json;
using nuro_config::merge_json;
using nuro_config::NuroConfig;
using nuro_config_test::CapturedLog;

class Layers : public nuro_config_test::TempHome {};

// Only two objects are merged; any other pair ends with the overlay's value. Null is such a value:
// it replaces the key and does not delete it. An empty object adds nothing, so the base stays as
// it was.
TEST(MergeJson, merges_objects_key_by_key_and_replaces_everything_else) {
  const struct {
    const char* base;
    const char* overlay;
    const char* merged;
  } cases[] = {
      {R"({"a": {"x": 1, "y": 2}, "b": 1})", R"({"a": {"y": 3, "z": 4}})",
       R"({"a":{"x":1,"y":3,"z":4},"b":1})"},
      {R"({"a": [1, 2, 3]})", R"({"a": [9]})", R"({"a":[9]})"},
      {R"({"a": {"x": 1}})", R"({"a": null})", R"({"a":null})"},
      {R"({"a": 1})", "[]", "[]"},
      {"[1]", R"({"a": 1})", R"({"a":1})"},
      {R"({"a": {"x": 1}})", R"({"a": {}})", R"({"a":{"x":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.overlay);
    Json base = Json::parse(c.base);
    merge_json(base, Json::parse(c.overlay));
    EXPECT_EQ(base.dump(), c.merged);
  }
}

// Unlike merge_json, which replaces arrays, this pairs elements by index. The base has two
// entries, so the key at index 2 has no partner and is dropped instead of creating an entry
// without a name.
TEST(MergeJson, secrets_merge_into_array_elements_by_position) {
  Json base = Json::parse(R"({"ias": [{"nombre": "A"}, {"nombre": "B"}], "x": 1})");
  nuro_config::merge_secrets(base, Json::parse(R"({"ias": [{}, {"api_key": "k"}, {"api_key": "lost"}]})"));
  EXPECT_EQ(base.dump(), R"({"ias":[{"nombre":"A"},{"api_key":"k","nombre":"B"}],"x":1})");
}

TEST_F(Layers, no_files_load_the_defaults) {
  CapturedLog log;
  EXPECT_EQ(NuroConfig::load(), NuroConfig::defaults());
  EXPECT_EQ(NuroConfig::load_layer(Capa::Usuario), std::nullopt);
  EXPECT_EQ(NuroConfig::load_layer(Capa::Sistema), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(NuroConfig::path(), config_dir() / "config.json");
  EXPECT_EQ(NuroConfig::path_for(Capa::Contexto), config_dir() / "context.json");
  // The system layer has no path here, which is why loading it gives nothing.
  EXPECT_EQ(NuroConfig::path_for(Capa::Sistema), std::nullopt);
  EXPECT_EQ(nuro_config::credentials_path(), config_dir() / "credenciales.json");
}

TEST_F(Layers, later_layers_win_key_by_key) {
  put("config.json",
      R"({"lang": "user", "theme_variant": "user", "ai": {"llm": {"model": "m", "endpoint": "u"}},
                         "accents": ["#111", "#222"]})");
  put("credenciales.json", R"({"lang": "cred", "ai": {"llm": {"api_key": "k"}}})");
  put("context.json", R"({"lang": "ctx", "ai": {"llm": {"endpoint": "c"}}, "accents": ["#333"]})");
  const NuroConfig c = NuroConfig::load();
  EXPECT_EQ(c.lang, "ctx");
  EXPECT_EQ(c.theme_variant, "user");
  // One record drawn from four sources: backend from the defaults, model from the user file, key
  // from the credentials and endpoint from the context.
  EXPECT_EQ(c.ai.llm, (nuro_config::LlmSettings{"deepseek", "m", "k", "c", ""}));
  EXPECT_EQ(c.accents, std::vector<std::string>{"#333"});
  EXPECT_EQ(c.wallpaper_kind, "remoto");

  // The result is what lies beneath the given layer, without the layer itself. Under the context
  // that includes the credentials, which win over the user file; under the user file only the
  // defaults are left.
  EXPECT_EQ(efectiva_hasta(Capa::Contexto)["lang"], "cred");
  EXPECT_EQ(efectiva_hasta(Capa::Usuario), to_json(NuroConfig::defaults()));
  EXPECT_EQ(efectiva_hasta(Capa::Sistema), to_json(NuroConfig::defaults()));

  const auto user = NuroConfig::load_layer(Capa::Usuario);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->lang, "user");
  EXPECT_EQ(user->ai.llm.api_key, "");
  // A layer read alone has neither defaults nor credentials mixed in, so the backend is empty here
  // although load gives "deepseek".
  EXPECT_EQ(user->ai.llm.backend, "");
  EXPECT_EQ(user->timefmt_24h, true);
  EXPECT_EQ(NuroConfig::load_layer(Capa::Contexto)->lang, "ctx");
}

TEST_F(Layers, a_non_object_layer_replaces_what_came_before) {
  put("config.json", R"(["x"])");
  // The array replaces the whole tree of defaults, and the array form then fills fields in order,
  // beginning with theme_variant. Fields that are not reached get NuroConfig{} values, not those
  // of defaults().
  NuroConfig expected = NuroConfig{};
  expected.theme_variant = "x";
  EXPECT_EQ(NuroConfig::load(), expected);

  // An object over an array is again a replacement, so "x" is lost as well.
  put("context.json", R"({"lang": "qu"})");
  NuroConfig replaced = NuroConfig{};
  replaced.lang = "qu";
  EXPECT_EQ(NuroConfig::load(), replaced);
}

TEST_F(Layers, a_non_object_non_array_tree_gives_the_defaults_with_a_warning) {
  CapturedLog log;
  put("config.json", "null");
  EXPECT_EQ(NuroConfig::load(), NuroConfig::defaults());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"nuro-config: decode failed"});
}

// On load a bad value costs only itself, unlike the direct reads, which fail as a whole. Five
// values here have the wrong type or range, 300 for an 8-bit field among them, which makes five
// log lines.
TEST_F(Layers, a_wrong_value_is_dropped_and_the_rest_is_kept) {
  CapturedLog log;
  put("config.json", R"({"lang": "qu", "theme_drift_hours": "24", "brovek_opacidad": 300,
                         "ai": {"ias": [{"nombre": "A", "model": 5}, {"nombre": "B"}]},
                         "wallpaper_kind": 1, "palette": {"bg_app": 2, "border": "#fff"}})");
  put("credenciales.json", R"({"ai": {"llm": {"api_key": "secreto"}}})");
  const NuroConfig c = NuroConfig::load();
  EXPECT_EQ(c.lang, "qu");
  // The text "24" is not converted; this is the default, which happens to be the same number.
  EXPECT_EQ(c.theme_drift_hours, 24u);
  EXPECT_EQ(c.brovek_opacidad, 92);
  EXPECT_EQ(c.wallpaper_kind, "remoto");
  EXPECT_EQ(c.ai.llm.api_key, "secreto");
  ASSERT_EQ(c.ai.ias.size(), 2u);
  EXPECT_EQ(c.ai.ias[0].nombre, "A");
  // The entry stays in the list with just the faulty member reset, so the positions of the others
  // do not shift.
  EXPECT_EQ(c.ai.ias[0].settings.model, "");
  EXPECT_EQ(c.palette, (std::map<std::string, std::string>{{"border", "#fff"}}));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(
      lines[0],
      "nuro-config: decode failed|key=ai.ias[0].model|error=invalid type: integer `5`, expected a string");
}

TEST_F(Layers, broken_files_warn_once_and_the_others_still_apply) {
  CapturedLog log;
  put("config.json", "{\"lang\": ");
  put("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  put("context.json", R"({"theme_variant": "dark"})");
  const NuroConfig c = NuroConfig::load();
  EXPECT_EQ(c.ai.llm.api_key, "k");
  EXPECT_EQ(c.theme_variant, "dark");
  // The broken file adds nothing at all, so its key shows the default.
  EXPECT_EQ(c.lang, "es-PE");
  const std::string path = (config_dir() / "config.json").string();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"nuro-config: parse failed|path=" + path +
                                                  "|error=EOF while parsing a value at line 1 column 10"});
}

TEST_F(Layers, an_unreadable_file_warns_read_failed) {
  // Permission bits do not stop root, so the read below would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  CapturedLog log;
  put("config.json", R"({"lang": "qu"})");
  ::chmod((config_dir() / "config.json").c_str(), 0);
  EXPECT_EQ(NuroConfig::load(), NuroConfig::defaults());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"nuro-config: read failed"});
}

TEST_F(Layers, single_layer_reads_use_the_text_rules) {
  CapturedLog log;
  put("config.json", R"({"lang": "a", "lang": "b"})");
  // The merged load goes through a tree, where the last of two equal keys wins. Reading one layer
  // decodes the text directly and refuses the repeat; column 15 is where the second key begins.
  EXPECT_EQ(NuroConfig::load().lang, "b");
  EXPECT_EQ(NuroConfig::load_layer(Capa::Usuario), std::nullopt);
  EXPECT_EQ(log.lines().back(), "nuro-config: parse failed|path=" + (config_dir() / "config.json").string() +
                                    "|error=duplicate field `lang` at line 1 column 15");
}

TEST_F(Layers, de_casa_reads_the_file_under_a_given_home) {
  CapturedLog log;
  const fs::path other = home_ / "otra";
  EXPECT_EQ(NuroConfig::de_casa(other), NuroConfig::defaults());
  fs::create_directories(other / ".config" / "nuro");
  std::ofstream(other / ".config" / "nuro" / "config.json") << R"({"lang": "ay"})";
  const NuroConfig c = NuroConfig::de_casa(other);
  EXPECT_EQ(c.lang, "ay");
  // Once the file exists, missing keys take their empty value instead of the one in defaults();
  // the defaults return only when the file is absent or fails to decode, and neither case is
  // logged.
  EXPECT_EQ(c.wallpaper_kind, "");
  std::ofstream(other / ".config" / "nuro" / "config.json") << R"({"lang": 1})";
  EXPECT_EQ(NuroConfig::de_casa(other), NuroConfig::defaults());
  EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigErrorText, names_the_failure) {
  using nuro_config::ConfigError;
  EXPECT_EQ(to_string(nuro_config::io_error(std::make_error_code(std::errc::permission_denied))),
            "io: Permission denied");
  EXPECT_EQ(to_string(ConfigError{ConfigError::Json{"bad"}}), "json: bad");
  EXPECT_EQ(to_string(ConfigError{ConfigError::Watch{"gone"}}), "inotify: gone");
  EXPECT_FALSE(to_string(ConfigError{ConfigError::NoDirs{}}).empty());
}
}  // namespace
