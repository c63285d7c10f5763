/*
 * Maps file names and tags to a Language, and a Language to its display label. from_file_name
 * tries special whole names first, then the extension, and hands what is left to
 * from_cell_language, which lower-cases the tag and looks it up in kTags. Matching ignores ASCII
 * case, and anything unknown ends as Language::Text, so the lookups always give a value. The
 * tables are constant, so no call depends on an earlier one.
 */
#include "quorvel_widget_text_editor_core/highlight/language.hpp"

#include <array>
#include <string>
#include <utility>

namespace quorvel_widget_text_editor_core::highlight {
namespace {
using L = Language;

// Indexed by the numeric value of Language, so the order must follow the enum exactly.
// kLanguageCount fixes the size: an extra label does not compile, but a missing one leaves an
// empty label at the end.
constexpr std::array<std::string_view, kLanguageCount> kLabels = {
    "Text",       "Rust",     "Python",    "WAT",      "JS",         "TS",    "Go",     "C",
    "C++",        "Java",     "Kotlin",    "Ruby",     "PHP",        "Swift", "Lua",    "Zig",
    "Haskell",    "Shell",    "SQL",       "Rhai",     "JSON",       "RON",   "TOML",   "INI",
    "YAML",       "Markdown", "HTML",      "XML",      "CSS",        "Diff",  "C#",     "Scala",
    "Dart",       "Nim",      "Elixir",    "Erlang",   "Clojure",    "R",     "Perl",   "Julia",
    "OCaml",      "Elisp",    "VimScript", "Asm",      "PowerShell", "Batch", "Make",   "CMake",
    "Dockerfile", "Nix",      "Terraform", "Protobuf", "GraphQL",    "TeX",   "Groovy", "Crystal",
};

// Keys must be lower case and without a leading dot, because the lookup compares them exactly with
// a lowered tag. Extensions and language names share the table, so `rs` and `rust` both give Rust.
// The scan takes the first match, so a repeated key would have no effect.
constexpr std::pair<std::string_view, Language> kTags[] = {
    {"rs", L::Rust},
    {"rust", L::Rust},
    {"py", L::Python},
    {"pyi", L::Python},
    {"pyw", L::Python},
    {"python", L::Python},
    {"bzl", L::Python},
    {"bazel", L::Python},
    {"star", L::Python},
    {"gyp", L::Python},
    {"wat", L::Wat},
    {"wasm", L::Wat},
    {"js", L::Js},
    {"mjs", L::Js},
    {"cjs", L::Js},
    {"jsx", L::Js},
    {"javascript", L::Js},
    {"ts", L::Ts},
    {"mts", L::Ts},
    {"cts", L::Ts},
    {"tsx", L::Ts},
    {"typescript", L::Ts},
    {"go", L::Go},
    {"c", L::C},
    {"h", L::C},
    {"m", L::C},
    {"mm", L::C},
    {"cpp", L::Cpp},
    {"cc", L::Cpp},
    {"cxx", L::Cpp},
    {"hpp", L::Cpp},
    {"hh", L::Cpp},
    {"hxx", L::Cpp},
    {"c++", L::Cpp},
    {"cu", L::Cpp},
    {"wgsl", L::Cpp},
    {"glsl", L::Cpp},
    {"hlsl", L::Cpp},
    {"vert", L::Cpp},
    {"frag", L::Cpp},
    {"comp", L::Cpp},
    {"metal", L::Cpp},
    {"java", L::Java},
    {"kt", L::Kotlin},
    {"kts", L::Kotlin},
    {"kotlin", L::Kotlin},
    {"rb", L::Ruby},
    {"ruby", L::Ruby},
    {"php", L::Php},
    {"swift", L::Swift},
    {"lua", L::Lua},
    {"zig", L::Zig},
    {"hs", L::Haskell},
    {"haskell", L::Haskell},
    {"sh", L::Shell},
    {"bash", L::Shell},
    {"zsh", L::Shell},
    {"fish", L::Shell},
    {"ksh", L::Shell},
    {"shell", L::Shell},
    {"nu", L::Shell},
    {"sql", L::Sql},
    {"rhai", L::Rhai},
    {"json", L::Json},
    {"jsonc", L::Json},
    {"ron", L::Ron},
    {"toml", L::Toml},
    {"lock", L::Toml},
    {"ini", L::Ini},
    {"conf", L::Ini},
    {"cfg", L::Ini},
    {"desktop", L::Ini},
    {"service", L::Ini},
    {"env", L::Ini},
    {"properties", L::Ini},
    {"gitignore", L::Ini},
    {"dockerignore", L::Ini},
    {"editorconfig", L::Ini},
    {"npmrc", L::Ini},
    {"yaml", L::Yaml},
    {"yml", L::Yaml},
    {"md", L::Markdown},
    {"markdown", L::Markdown},
    {"mdx", L::Markdown},
    {"adoc", L::Markdown},
    {"asciidoc", L::Markdown},
    {"org", L::Markdown},
    {"html", L::Html},
    {"htm", L::Html},
    {"vue", L::Html},
    {"svelte", L::Html},
    {"astro", L::Html},
    {"hbs", L::Html},
    {"mustache", L::Html},
    {"j2", L::Html},
    {"jinja", L::Html},
    {"jinja2", L::Html},
    {"tmpl", L::Html},
    {"ejs", L::Html},
    {"twig", L::Html},
    {"erb", L::Html},
    {"liquid", L::Html},
    {"xml", L::Xml},
    {"svg", L::Xml},
    {"xhtml", L::Xml},
    {"ui", L::Xml},
    {"plist", L::Xml},
    {"storyboard", L::Xml},
    {"xaml", L::Xml},
    {"csproj", L::Xml},
    {"gradle.kts", L::Xml},
    {"css", L::Css},
    {"scss", L::Css},
    {"sass", L::Css},
    {"less", L::Css},
    {"styl", L::Css},
    {"diff", L::Diff},
    {"patch", L::Diff},
    {"cs", L::CSharp},
    {"csx", L::CSharp},
    {"scala", L::Scala},
    {"sc", L::Scala},
    {"dart", L::Dart},
    {"nim", L::Nim},
    {"nims", L::Nim},
    {"nimble", L::Nim},
    {"ex", L::Elixir},
    {"exs", L::Elixir},
    {"eex", L::Elixir},
    {"heex", L::Elixir},
    {"erl", L::Erlang},
    {"hrl", L::Erlang},
    {"clj", L::Clojure},
    {"cljs", L::Clojure},
    {"cljc", L::Clojure},
    {"edn", L::Clojure},
    {"r", L::R},
    {"pl", L::Perl},
    {"pm", L::Perl},
    {"perl", L::Perl},
    {"jl", L::Julia},
    {"ml", L::OCaml},
    {"mli", L::OCaml},
    {"el", L::Elisp},
    {"elisp", L::Elisp},
    {"vim", L::VimScript},
    {"vimrc", L::VimScript},
    {"asm", L::Asm},
    {"nasm", L::Asm},
    {"s", L::Asm},
    {"ps1", L::PowerShell},
    {"psm1", L::PowerShell},
    {"psd1", L::PowerShell},
    {"bat", L::Batch},
    {"cmd", L::Batch},
    {"mk", L::Make},
    {"mak", L::Make},
    {"make", L::Make},
    {"just", L::Make},
    {"cmake", L::CMake},
    {"dockerfile", L::Dockerfile},
    {"containerfile", L::Dockerfile},
    {"nix", L::Nix},
    {"tf", L::Terraform},
    {"tfvars", L::Terraform},
    {"hcl", L::Terraform},
    {"proto", L::Protobuf},
    {"graphql", L::GraphQL},
    {"gql", L::GraphQL},
    {"tex", L::Tex},
    {"sty", L::Tex},
    {"cls", L::Tex},
    {"bib", L::Tex},
    {"groovy", L::Groovy},
    {"gradle", L::Groovy},
    {"cr", L::Crystal},
};

// Changes only A to Z, for example 'R' (82) to 82 - 65 + 97 = 114, 'r'. Bytes of multi-byte UTF-8
// characters lie outside that range and pass unchanged, whatever the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The tag must already be lower case, since `RS` would match no key.
Language from_lowered_tag(std::string_view tag) {
  for (const auto& [key, language] : kTags) {
    if (key == tag) return language;
  }
  return Language::Text;
}
}  // namespace

// language must be one of the kLanguageCount enumerators, as its value is the index.
std::string_view rotulo(Language language) { return kLabels[static_cast<std::size_t>(language)]; }

Language from_cell_language(std::string_view tag) {
  if (tag.empty()) return Language::Text;
  return from_lowered_tag(ascii_lower(tag));
}

// Expects a bare file name: with a directory in front, the whole-name tests would not match.
Language from_file_name(std::string_view name) {
  const std::string n = ascii_lower(name);
  // The part before the first dot, so `Dockerfile.dev` gives `dockerfile` and `Makefile.am` gives
  // `makefile`. It is a view into n, which must stay alive.
  const std::string_view stem = std::string_view(n).substr(0, n.find('.'));
  if (n == "gnumakefile" || n == "makefile" || n == "justfile" || n == "rakefile" || stem == "gnumakefile" ||
      stem == "makefile") {
    return Language::Make;
  }
  if (n == "dockerfile" || n == "containerfile" || stem == "dockerfile" || stem == "containerfile") {
    return Language::Dockerfile;
  }
  // Names that the extension step would not resolve: a leading dot does not count as an extension
  // mark there, and `cmakelists.txt` would yield `txt`, which is not in kTags and gives Text. The
  // names are compared with the lowered n, so they must be lower case.
  static constexpr std::pair<std::string_view, Language> kWhole[] = {
      {".env", L::Ini},          {".npmrc", L::Ini},      {".gitignore", L::Ini},
      {".gitconfig", L::Ini},    {".gitmodules", L::Ini}, {".dockerignore", L::Ini},
      {".editorconfig", L::Ini}, {".bashrc", L::Shell},   {".zshrc", L::Shell},
      {".zshenv", L::Shell},     {".profile", L::Shell},  {".bash_profile", L::Shell},
      {"pkgbuild", L::Shell},    {"apkbuild", L::Shell},  {"cmakelists.txt", L::CMake},
  };
  for (const auto& [whole, language] : kWhole) {
    if (n == whole) return language;
  }
  // The last dot counts, so `a.test.ts` gives `ts`. Position 0 is excluded, as such a name has no
  // extension.
  const std::size_t dot = n.rfind('.');
  if (dot != std::string::npos && dot != 0) return from_cell_language(std::string_view(n).substr(dot + 1));
  // The whole name serves as the tag, so a file called `vimrc` gives VimScript.
  return from_cell_language(n);
}
}  // namespace quorvel_widget_text_editor_core::highlight
