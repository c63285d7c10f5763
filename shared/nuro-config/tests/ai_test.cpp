/*
 * Checks how the list of AI entries is edited and looked up. The principal lives apart from the
 * list, in llm and principal_nombre, while further entries sit in ias; por_rol and por_app refer
 * to both by name. The tests therefore follow each edit through the names, the settings and the
 * mappings together.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuro_config/ai.hpp"

namespace {
using nuro_config::AiConfig;
using nuro_config::LlmSettings;
using nuro_config::NamedLlm;
using Names = std::vector<std::string>;

// The backend is set on the principal alone, so a test can tell its settings from those of the
// added entries after a swap.
AiConfig with_three() {
  AiConfig ai;
  ai.llm.backend = "deepseek";
  EXPECT_EQ(ai.agregar_ia(), "IA");
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  return ai;
}

TEST(AiEditing, names_start_with_the_principal_label) {
  AiConfig ai;
  // With principal_nombre empty the label falls back to "principal".
  EXPECT_EQ(ai.nombres(), Names{"principal"});
  ai = with_three();
  EXPECT_EQ(ai.nombres(), (Names{"principal", "IA", "IA 2", "IA 3"}));
  ai.principal_nombre = "  Jefe ";
  EXPECT_EQ(ai.principal_label(), "Jefe");
}

TEST(AiEditing, unique_names_trim_and_number) {
  AiConfig ai;
  EXPECT_EQ(ai.nombre_ia_unico("  "), "IA");
  // The principal's label is taken even though ias is empty, so numbering starts at 2.
  EXPECT_EQ(ai.nombre_ia_unico("principal"), "principal 2");
  EXPECT_EQ(ai.nombre_ia_unico("  libre \t"), "libre");
  ai.agregar_ia();
  EXPECT_EQ(ai.nombre_ia_unico(""), "IA 2");
}

TEST(AiEditing, duplicates_copy_every_setting) {
  AiConfig ai;
  ai.llm = {"b", "m", "k", "e", "a"};
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia");
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia 2");
  // An unknown source name yields nothing and leaves the list at the two copies made above.
  EXPECT_EQ(ai.duplicar_ia("nadie"), std::nullopt);
  ASSERT_EQ(ai.ias.size(), 2u);
  EXPECT_EQ(ai.ias[0].settings, ai.llm);
  // A copy of an entry, while the list grows under it.
  EXPECT_EQ(ai.duplicar_ia("principal copia"), "principal copia copia");
  EXPECT_EQ(ai.ias[2].settings, ai.llm);
}

TEST(AiEditing, removal_drops_the_entry_and_its_mappings) {
  AiConfig ai = with_three();
  ai.por_rol = {{"chat", "IA"}, {"code", "principal"}};
  ai.por_app = {{"editor", "IA"}};
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_FALSE(ai.eliminar_ia("nadie"));
  EXPECT_TRUE(ai.eliminar_ia("IA"));
  EXPECT_EQ(ai.nombres(), (Names{"principal", "IA 2", "IA 3"}));
  // Only mappings that point at the removed name go; the one to the principal stays.
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"code", "principal"}}));
  EXPECT_TRUE(ai.por_app.empty());
}

TEST(AiEditing, rename_rewrites_mappings_and_refuses_taken_or_blank_names) {
  AiConfig ai = with_three();
  ai.por_rol = {{"chat", "IA"}, {"code", "principal"}};
  ai.por_app = {{"editor", "IA"}};
  // Snapshot to show that a refused rename changes neither names nor mappings.
  const AiConfig before = ai;
  EXPECT_FALSE(ai.renombrar_ia("IA", "principal"));
  EXPECT_FALSE(ai.renombrar_ia("IA", "IA 2"));
  EXPECT_FALSE(ai.renombrar_ia("IA", " \t"));
  EXPECT_FALSE(ai.renombrar_ia("nadie", "x"));
  EXPECT_EQ(ai, before);
  // An entry's own name is not treated as taken, so this succeeds without changing anything.
  EXPECT_TRUE(ai.renombrar_ia("IA", "IA"));
  EXPECT_EQ(ai, before);

  EXPECT_TRUE(ai.renombrar_ia("IA", "  Rápida  "));
  EXPECT_EQ(ai.ias[0].nombre, "Rápida");
  EXPECT_EQ(ai.por_rol.at("chat"), "Rápida");
  EXPECT_EQ(ai.por_app.at("editor"), "Rápida");

  // Renaming the principal goes to principal_nombre, as it has no entry in ias, and the mappings
  // follow just the same.
  EXPECT_TRUE(ai.renombrar_ia("principal", "Jefe"));
  EXPECT_EQ(ai.principal_nombre, "Jefe");
  EXPECT_EQ(ai.por_rol.at("code"), "Jefe");
}

TEST(AiEditing, promotion_exchanges_in_place) {
  AiConfig ai = with_three();
  ai.ias[1].settings.model = "segunda";
  ai.por_rol = {{"chat", "IA 2"}};
  EXPECT_TRUE(ai.hacer_principal("IA 2"));
  EXPECT_EQ(ai.principal_nombre, "IA 2");
  EXPECT_EQ(ai.llm.model, "segunda");
  // The old principal takes the slot that "IA 2" left, ias[1], under its former label, so the
  // other entries keep their positions.
  EXPECT_EQ(ai.nombres(), (Names{"IA 2", "IA", "principal", "IA 3"}));
  EXPECT_EQ(ai.ias[1].settings.backend, "deepseek");
  EXPECT_EQ(&ai.resolve("chat", std::nullopt), &ai.llm);
  EXPECT_FALSE(ai.hacer_principal("IA 2"));
  EXPECT_FALSE(ai.hacer_principal("nadie"));
  // By now "principal" is an ordinary entry, and promoting it undoes the first swap exactly.
  EXPECT_TRUE(ai.hacer_principal("principal"));
  EXPECT_EQ(ai.principal_nombre, "principal");
  EXPECT_EQ(ai.llm.backend, "deepseek");
  EXPECT_EQ(ai.nombres(), (Names{"principal", "IA", "IA 2", "IA 3"}));
}

TEST(AiEditing, set_field_takes_four_names_only) {
  AiConfig ai = with_three();
  ai.llm.endpoint = "https://x";
  // alcance is a setting as well, but not one that can be edited here; field names must match
  // exactly, without trimming or case folding.
  EXPECT_FALSE(ai.set_ia_campo("IA", "alcance", "v"));
  EXPECT_FALSE(ai.set_ia_campo("IA", "Model", "v"));
  EXPECT_FALSE(ai.set_ia_campo("IA", "backend ", "v"));
  EXPECT_FALSE(ai.set_ia_campo("nadie", "model", "v"));
  EXPECT_TRUE(ai.set_ia_campo("principal", "endpoint", ""));
  EXPECT_EQ(ai.llm.endpoint, "");
  // Values are stored as given, with their spaces, and the empty one above is accepted too.
  EXPECT_TRUE(ai.set_ia_campo("IA 3", "api_key", " k "));
  EXPECT_EQ(ai.ias[2].settings.api_key, " k ");
}

TEST(AiEditing, resolve_prefers_the_app_then_the_role) {
  AiConfig ai = with_three();
  ai.ias[0].settings.model = "ia";
  ai.por_app = {{"editor", "fantasma"}, {"blank", "  "}, {"padded", " IA"}};
  ai.por_rol = {{"chat", "IA"}};
  // A mapping to a missing entry goes straight to the principal: the role "chat" would give IA,
  // but is not tried. Comparing addresses proves which object is returned, not just equal content.
  EXPECT_EQ(&ai.resolve("chat", "editor"), &ai.llm);
  EXPECT_EQ(&ai.resolve("chat", std::nullopt), &ai.ias[0].settings);
  EXPECT_EQ(&ai.resolve("chat", "otra"), &ai.ias[0].settings);
  EXPECT_EQ(&ai.resolve(std::nullopt, std::nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve(std::nullopt, "blank"), &ai.llm);
  // Mapped names are not trimmed, so " IA" matches no entry.
  EXPECT_EQ(&ai.resolve(std::nullopt, "padded"), &ai.llm);
}

TEST(AiEditing, repeated_names_reach_the_first_entry_and_never_shadow_the_principal) {
  AiConfig ai;
  ai.ias = {NamedLlm{"X", {"uno", "", "", "", ""}}, NamedLlm{"X", {"dos", "", "", "", ""}},
            NamedLlm{"principal", {"sombra", "", "", "", ""}}};
  ai.por_rol = {{"r", "X"}, {"p", "principal"}};
  EXPECT_EQ(ai.por_nombre("X")->backend, "uno");
  EXPECT_EQ(ai.resolve("r", std::nullopt).backend, "uno");
  EXPECT_EQ(ai.por_nombre("principal"), &ai.llm);
  EXPECT_EQ(&ai.resolve("p", std::nullopt), &ai.llm);
  // Removal takes one entry, the first match; the second "X" moves up to index 0.
  EXPECT_TRUE(ai.eliminar_ia("X"));
  ASSERT_EQ(ai.ias.size(), 2u);
  EXPECT_EQ(ai.ias[0].settings.backend, "dos");
}
}  // namespace
