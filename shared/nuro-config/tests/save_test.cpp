/*
 * Checks how settings are split, reduced and written to layer files. A save keeps only what
 * differs from the layers below; for the user layer, secrets are taken out into a separate
 * credentials file, while the context layer keeps its own. Loading merges the layers again, so
 * many tests end by comparing a fresh load with what was saved. The rest cover files that cannot
 * be read or replaced, where a save must either fail and leave the old contents or first put the
 * old file aside.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "nuro_config/layers.hpp"
#include "nuro_config/nuro_config.hpp"
#include "nuro_config/save.hpp"
#include "platform/fsutil/testing/named_pipe.hpp"
#include "test_home.hpp"

namespace {
namespace fs = std::filesystem;
using nuro_config::Capa;
using nuro_config::diff_sparse;
using nuro_config::extraer_secretos;
using nuro_config::Json;
using nuro_config::NuroConfig;

// Works on real files in a temporary home, as permissions, links and leftover files are part of
// what a save promises.
class Saving : public nuro_config_test::TempHome {
 protected:
  unsigned mode_of(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat((config_dir() / name).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    return st.st_mode & 0777;
  }
  // Counts whatever is in the folder, so a temporary file left behind by a save shows up.
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(config_dir())) ++n;
    return n;
  }
};

TEST(DiffSparse, keeps_only_what_differs_by_kind_and_value) {
  // Numbers differ by kind as well as value, so 1 against 1.0 is kept. Objects are compared key by
  // key, but a changed list is stored whole. A key missing from the new value leaves no trace,
  // hence {"m": {}} against {"m": {"x": true}} gives {}, while a new empty object and an explicit
  // null are both kept.
  const struct {
    const char* base;
    const char* value;
    const char* diff;
  } cases[] = {
      {"1", "1.0", "1.0"},
      {"1.0", "1.0", "{}"},
      {"1", "1", "{}"},
      {R"({"a": 1, "b": {"c": 1, "d": 2}})", R"({"a": 1, "b": {"c": 1, "d": 3}})", R"({"b":{"d":3}})"},
      {R"({"a": 1, "gone": 2})", R"({"a": 1})", "{}"},
      {R"({"a": 1})", R"({"a": 1, "n": {}})", R"({"n":{}})"},
      {R"({"l": [1, 2]})", R"({"l": [1, 2]})", "{}"},
      {R"({"l": [1, 2]})", R"({"l": [1]})", R"({"l":[1]})"},
      {R"({"m": {"x": true}})", R"({"m": {}})", "{}"},
      {R"({"s": "a"})", R"({"s": null})", R"({"s":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.value);
    EXPECT_EQ(diff_sparse(Json::parse(c.base), Json::parse(c.value)).dump(), c.diff);
  }
}

TEST(ExtraerSecretos, moves_secret_keys_at_any_depth_including_array_elements) {
  // A secret key takes its whole value along, whatever its type, and names match by exact case, so
  // "Token" stays.
  Json v = Json::parse(R"({
    "ai": {"llm": {"api_key": "k", "model": "m"}, "ias": [{"nombre": "A", "api_key": "a"}, {"nombre": "B"}]},
    "token": {"any": [1]},
    "servicios": [{"password": "p"}],
    "vacio": {},
    "Token": "not a secret"
  })");
  const Json secrets = extraer_secretos(v);
  // The service without a key leaves an empty object in the list. It holds the position, so that
  // secrets can be matched to their elements by index when merged back.
  EXPECT_EQ(secrets.dump(),
            R"({"ai":{"ias":[{"api_key":"a"},{}],"llm":{"api_key":"k"}},"servicios":[{"password":"p"}],)"
            R"("token":{"any":[1]}})");
  // The empty "vacio" disappears from what remains, but the emptied element of "servicios" stays
  // to keep the list's length.
  EXPECT_EQ(v.dump(),
            R"({"Token":"not a secret","ai":{"ias":[{"nombre":"A"},{"nombre":"B"}],"llm":{"model":"m"}},)"
            R"("servicios":[{}]})");
  Json scalar = 3;
  // A value that is not an object has no keys to search; it yields an empty object and is left as
  // it was.
  EXPECT_EQ(extraer_secretos(scalar).dump(), "{}");
  EXPECT_EQ(scalar, 3);
}

TEST_F(Saving, defaults_save_as_an_empty_object_and_remove_the_credentials) {
  // This old file must go: the saved settings hold no secrets, and a leftover token would be
  // merged in on the next load.
  put("credenciales.json", R"({"token": "old"})");
  const auto path = NuroConfig::defaults().save();
  ASSERT_TRUE(path.has_value()) << to_string(path.error());
  EXPECT_EQ(*path, config_dir() / "config.json");
  EXPECT_EQ(get("config.json"), "{}");
  EXPECT_FALSE(exists("credenciales.json"));
  EXPECT_EQ(mode_of("config.json"), 0600u);
  // One entry means that neither the credentials nor a temporary file remains.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Saving, the_main_api_key_goes_to_the_credentials_file_only) {
  NuroConfig c = NuroConfig::load();
  c.ai.llm.api_key = "sk-1";
  ASSERT_TRUE(c.save().has_value());
  EXPECT_EQ(get("config.json"), "{}");
  EXPECT_EQ(get("credenciales.json"),
            "{\n"
            "  \"ai\": {\n"
            "    \"llm\": {\n"
            "      \"api_key\": \"sk-1\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(mode_of("credenciales.json"), 0600u);
  // The key is absent from config.json, so equality here proves that the load merges the
  // credentials back in.
  EXPECT_EQ(NuroConfig::load(), c);
}

TEST_F(Saving, every_service_key_leaves_the_user_file_and_comes_back_on_load) {
  NuroConfig c = NuroConfig::load();
  c.lang = "qu";
  c.ai.agregar_ia();
  c.ai.agregar_ia();
  // The key goes to the second of two services, so the comparison after loading also shows that it
  // returns to the right list element.
  ASSERT_TRUE(c.ai.set_ia_campo("IA 2", "api_key", "sk-2"));
  ASSERT_TRUE(c.ai.set_ia_campo("IA 2", "model", "m2"));
  ASSERT_TRUE(c.save().has_value());
  EXPECT_EQ(get("config.json").find("sk-2"), std::string::npos);
  EXPECT_NE(get("credenciales.json").find("sk-2"), std::string::npos);
  EXPECT_EQ(NuroConfig::load(), c);
}

TEST_F(Saving, writes_sorted_pretty_differences) {
  NuroConfig c = NuroConfig::defaults();
  c.theme_drift_hours = 6;
  c.entrada.rueda_raton = "natural";
  c.modules.clear();  // removing defaults is not recorded
  // 100 is already the default, so this assignment must not appear in the file.
  c.accent_gradient_speed = 100;
  ASSERT_TRUE(c.save().has_value());
  EXPECT_EQ(get("config.json"),
            "{\n"
            "  \"entrada\": {\n"
            "    \"rueda_raton\": \"natural\"\n"
            "  },\n"
            "  \"theme_drift_hours\": 6\n"
            "}");
  // As the emptied modules were not recorded, loading brings the defaults back.
  EXPECT_EQ(NuroConfig::load().modules, nuro_config::default_modules());
}

TEST_F(Saving, a_wrong_value_elsewhere_does_not_cost_the_credentials) {
  put("config.json", R"({"lang": "qu", "theme_drift_hours": "seis"})");
  put("credenciales.json", R"({"ai": {"llm": {"api_key": "sk-keep"}}})");
  nuro_config_test::CapturedLog log;
  NuroConfig c = NuroConfig::load();
  // Only the value of the wrong type may be dropped. If it made the whole load fall back to
  // defaults, the key would be empty and the next save would delete the credentials file.
  EXPECT_EQ(c.ai.llm.api_key, "sk-keep");
  c.sidebar_docked = false;
  ASSERT_TRUE(c.save().has_value());
  EXPECT_NE(get("credenciales.json").find("sk-keep"), std::string::npos);
  // The good value beside the bad one has to survive the save too.
  EXPECT_EQ(NuroConfig::load().lang, "qu");
}

TEST_F(Saving, an_unparsable_credentials_file_is_never_replaced) {
  put("config.json", R"({"lang": "qu"})");
  // The trailing comma makes this invalid JSON, so the load sees no key at all. A save that
  // trusted that empty key would remove the file and lose the secret.
  put("credenciales.json", R"({"ai": {"llm": {"api_key": "sk-typo",}}})");
  const NuroConfig loaded = NuroConfig::load();
  EXPECT_EQ(loaded.ai.llm.api_key, "");
  const auto result = loaded.save();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<nuro_config::ConfigError::Json>(result.error().kind));
  EXPECT_EQ(get("credenciales.json"), R"({"ai": {"llm": {"api_key": "sk-typo",}}})");
  // The text is unchanged down to its compact spacing, so the save failed before rewriting the
  // settings as well.
  EXPECT_EQ(get("config.json"), R"({"lang": "qu"})");
}

TEST_F(Saving, context_layer_keeps_its_secrets_and_stores_only_what_lower_layers_lack) {
  put("config.json", R"({"lang": "qu"})");
  put("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  NuroConfig c = NuroConfig::load();
  c.ai.llm.api_key = "k2";
  c.theme_variant = "dark";
  const auto path = c.save_to(Capa::Contexto);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, config_dir() / "context.json");
  // "lang" is left out because the user layer already supplies it, and the key is present because
  // k2 differs from the k below.
  EXPECT_EQ(Json::parse(get("context.json")).dump(),
            R"({"ai":{"llm":{"api_key":"k2"}},"theme_variant":"dark"})");
  // The lower layer's secret stays as it was; the context value wins only when the layers are
  // merged.
  EXPECT_EQ(get("credenciales.json"), R"({"ai": {"llm": {"api_key": "k"}}})");
  EXPECT_EQ(NuroConfig::load(), c);
}

TEST_F(Saving, system_layer_has_no_file) {
  const auto result = NuroConfig::defaults().save_to(Capa::Sistema);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<nuro_config::ConfigError::NoDirs>(result.error().kind));
  // The refusal comes before any folder is created.
  EXPECT_FALSE(fs::exists(config_dir()));
}

TEST_F(Saving, a_failed_write_keeps_the_previous_file) {
  put("config.json", R"({"lang": "qu"})");
  // A folder with something in it can be neither overwritten by a file nor removed as one, which
  // forces the credentials write to fail.
  fs::create_directories(config_dir() / "credenciales.json" / "blocker");
  NuroConfig c = NuroConfig::defaults();
  c.ai.llm.api_key = "k";
  const auto result = c.save();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<nuro_config::ConfigError::Io>(result.error().kind));
  // The settings must not be left updated without their matching secrets.
  EXPECT_EQ(get("config.json"), R"({"lang": "qu"})");
}

TEST_F(Saving, a_layer_file_that_did_not_load_is_kept_aside_before_the_first_save) {
  // This text is valid JSON, with a value one byte over 16 MiB, so its size alone keeps it from
  // loading.
  const std::string too_large = "{\"lang\": \"" + std::string((std::size_t{16} << 20) + 1, 'x') + "\"}";
  const struct {
    const char* name;
    Capa capa;
    const char* file;
    std::string text;
  } cases[] = {
      {"garbage", Capa::Usuario, "config.json", "lang = qu"},
      {"trailing comma", Capa::Usuario, "config.json", R"({"lang": "qu", "sidebar_docked": false,})"},
      {"context layer", Capa::Contexto, "context.json", R"({"lang": "qu",})"},
      {"too large to read", Capa::Usuario, "config.json", too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies put aside by the previous case would upset the count below.
    fs::remove_all(config_dir());
    put(c.file, c.text);
    NuroConfig loaded = NuroConfig::load();
    // The default language shows that the file was not loaded, in part or in whole.
    EXPECT_EQ(loaded.lang, "es-PE");
    loaded.theme_variant = "dark";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(loaded.save_to(c.capa).has_value());
    // By now the file is the good one from the first save, so this save must neither copy nor warn
    // again.
    ASSERT_TRUE(loaded.save_to(c.capa).has_value());
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const auto aside = starting_with(config_dir(), std::string(c.file) + ".ilegible-");
    ASSERT_EQ(aside.size(), 1u) << "one copy, kept by the first save only";
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text. The read
    // limit is 32 MiB, enough for the oversized case.
    EXPECT_TRUE(platform::fsutil::read_file(aside[0], std::size_t{32} << 20) == c.text);
    // Only the new change is written; the old language survives just in the copy.
    EXPECT_EQ(Json::parse(get(c.file)).dump(), R"({"theme_variant":"dark"})");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(warnings.rfind("nuro-config: " + (config_dir() / c.file).string() + " no se pudo cargar (", 0),
              0u)
        << warnings;
    EXPECT_NE(warnings.find("se apartó como " + aside[0].string() + " antes de guardar\n"),
              std::string::npos);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
  }
}

TEST_F(Saving, a_named_pipe_in_place_of_a_layer_file_neither_blocks_nor_is_replaced) {
  fs::create_directories(config_dir());
  const fs::path pipe = config_dir() / "config.json";
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(pipe));
  nuro_config_test::CapturedLog log;
  NuroConfig loaded;
  // Starts out holding a path, so the check for failure below cannot pass unless the save ran and
  // returned an error.
  std::expected<fs::path, nuro_config::ConfigError> saved;
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // open would hang both the load and the save.
  EXPECT_TRUE(platform::fsutil::testing::returns_without_a_writer(pipe, [&] {
    loaded = NuroConfig::load();
    saved = loaded.save();
  }));
  EXPECT_EQ(loaded, NuroConfig::defaults());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"nuro-config: read failed|path=" + pipe.string() +
                                                  "|error=not a regular file"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(nuro_config::to_string(saved.error()), "io: not a regular file");
  // The pipe must still be there, not renamed aside or overwritten like a damaged regular file.
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

TEST_F(Saving, a_linked_settings_file_is_written_through_the_link) {
  const fs::path dotfiles = home_ / "dotfiles" / "nuro";
  fs::create_directories(dotfiles);
  { std::ofstream(dotfiles / "config.json") << R"({"lang": "qu"})"; }
  fs::create_directories(config_dir());
  // Renaming a new file over this path would replace the link and leave the real file stale, so
  // the write has to reach the target.
  fs::create_symlink(dotfiles / "config.json", config_dir() / "config.json");
  NuroConfig c = NuroConfig::load();
  EXPECT_EQ(c.lang, "qu");
  c.theme_variant = "dark";
  ASSERT_TRUE(c.save().has_value());
  EXPECT_TRUE(fs::is_symlink(config_dir() / "config.json"));
  EXPECT_EQ(Json::parse(get("config.json")).dump(), R"({"lang":"qu","theme_variant":"dark"})");
  // One match in each folder means no temporary or set-aside copy was left on either side of the
  // link.
  EXPECT_EQ(starting_with(dotfiles, "config.json").size(), 1u);
  EXPECT_EQ(starting_with(config_dir(), "config.json").size(), 1u);

  // The credentials file the same, also when it goes away for want of secrets.
  fs::create_symlink(dotfiles / "credenciales.json", config_dir() / "credenciales.json");
  // The link's target does not exist yet, so this save has to create the file through a dangling
  // link.
  c.ai.llm.api_key = "sk-dot";
  ASSERT_TRUE(c.save().has_value());
  EXPECT_TRUE(fs::is_symlink(config_dir() / "credenciales.json"));
  EXPECT_EQ(Json::parse(get("credenciales.json")).dump(), R"({"ai":{"llm":{"api_key":"sk-dot"}}})");
  c.ai.llm.api_key.clear();
  ASSERT_TRUE(c.save().has_value());
  // With the last secret gone, the file behind the link is removed, and the load below must cope
  // with its absence.
  EXPECT_FALSE(fs::exists(dotfiles / "credenciales.json"));
  EXPECT_EQ(NuroConfig::load(), c);
}
}  // namespace
