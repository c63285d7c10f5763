/*
 * Pins down how text becomes a Language: one function takes a tag, the other a file name, and both
 * fall back to Text when nothing matches. Each table row pairs an input with the expected value,
 * and SCOPED_TRACE names the row that failed. The last test ties the enum's numbers to their
 * labels.
 */
#include <gtest/gtest.h>

#include "quorvel_widget_text_editor_core/highlight/language.hpp"

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
using L = Language;

// Folding covers ASCII letters only, and the tag is neither trimmed nor cut: "RS" gives Rust,
// while " rs", ".rs" and "rustacean" give Text.
TEST(Language, tags_match_exactly_after_ascii_lowercasing) {
  const struct {
    std::string_view tag;
    Language want;
  } cases[] = {
      {"", L::Text},
      {"rs", L::Rust},
      {"RS", L::Rust},
      {"Rs", L::Rust},
      {" rs", L::Text},
      {"rs ", L::Text},
      {".rs", L::Text},
      {"typescript", L::Ts},
      {"gradle.kts", L::Xml},
      {"kts", L::Kotlin},
      {"xhtml", L::Xml},
      {"htm", L::Html},
      {"c++", L::Cpp},
      {"C", L::C},
      {"lock", L::Toml},
      {"containerfile", L::Dockerfile},
      {"editorconfig", L::Ini},
      {"s", L::Asm},
      {"r", L::R},
      {"cr", L::Crystal},
      {"ÉX", L::Text},
      {"pY", L::Python},
      {"rustacean", L::Text},
      {"tex", L::Tex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(from_cell_language(c.tag), c.want);
  }
}

// A special name must fit as a whole: "CMakeLists.txt" gives CMake but "CMakeLists.txt.bak" gives
// Text. A leading directory is not removed, so "dir.d/Makefile" gives Text.
TEST(Language, file_names_follow_the_rules_in_order) {
  const struct {
    std::string_view name;
    Language want;
  } cases[] = {
      {"", L::Text},
      {"build.gradle.kts", L::Kotlin},
      {"CMakeLists.txt", L::CMake},
      {"CMakeLists.txt.bak", L::Text},
      {"Dockerfile.prod", L::Dockerfile},
      {"app.dockerfile", L::Dockerfile},
      {"GNUmakefile", L::Make},
      {"Makefile.in", L::Make},
      {"Makefile.am", L::Make},
      {"Justfile", L::Make},
      {"Justfile.old", L::Text},
      {".vimrc", L::Text},
      {".env", L::Ini},
      {".env.local", L::Text},
      {".bash_profile", L::Shell},
      {"PKGBUILD", L::Shell},
      {"archive.", L::Text},
      {"README", L::Text},
      {"src/main.rs", L::Rust},
      {"dir.d/Makefile", L::Text},
      {"notes.MD", L::Markdown},
      {"vimrc", L::VimScript},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_file_name(c.name), c.want);
  }
}

TEST(Language, every_value_has_its_label) {
  const struct {
    Language language;
    std::string_view label;
  } cases[] = {{L::Text, "Text"}, {L::Wat, "WAT"},         {L::Cpp, "C++"},     {L::CSharp, "C#"},
               {L::Tex, "TeX"},   {L::Crystal, "Crystal"}, {L::OCaml, "OCaml"}, {L::Json, "JSON"}};
  for (const auto& c : cases) EXPECT_EQ(rotulo(c.language), c.label);
  // Fixes the number itself, so inserting a value ahead of Crystal fails here.
  EXPECT_EQ(static_cast<int>(L::Crystal), 55);
  // The cast relies on values running from 0 to kLanguageCount - 1 without holes.
  for (std::size_t i = 0; i < kLanguageCount; ++i) EXPECT_FALSE(rotulo(static_cast<Language>(i)).empty());
}
}  // namespace
