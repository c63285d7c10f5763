/*
 * Checks folding by indentation: measuring a line, finding the region below a header, listing all
 * regions, and finding the headers around a line. Most of these functions read lines through a
 * Proveedor, a callback that gives the line at an index or nothing past the end, so the same code
 * works on a vector and on a Buffer.
 */
#include "quorvel_widget_text_editor_core/plegado.hpp"

#include <gtest/gtest.h>

namespace {
using namespace quorvel_widget_text_editor_core::plegado;
using quorvel_widget_text_editor_core::buffer::Buffer;

// The callback keeps a reference, so the vector must outlive it.
Proveedor de(const std::vector<std::string>& lines) {
  return [&lines](std::size_t i) -> std::optional<std::string> {
    if (i >= lines.size()) return std::nullopt;
    return lines[i];
  };
}

// A tab goes to the next multiple of 4: after 2 spaces it gives 4, after 5 it gives 8. Blank lines
// have no indentation at all, which differs from 0, and a no-break space ends the count.
TEST(Plegado, sangria_measures_indentation) {
  const struct {
    std::string_view text;
    std::optional<std::size_t> want;
  } cases[] = {
      {"    x", 4},
      {"\tx", 4},
      {"  \tx", 4},
      {"     \tx", 8},
      {"x", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"  \r\n", std::nullopt},
      {" \t\n", std::nullopt},
      {"  \u00a0x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sangria(c.text), c.want);
  }
}

// A region needs a deeper line below its header. Blank lines inside it are kept, but trailing ones
// are left out, so "a", "  b", "", "" gives {0, 1}.
TEST(Plegado, regions_from_a_header) {
  const std::vector<std::string> code = {"fn a() {", "    x", "", "    y", "}"};
  EXPECT_EQ(plegable_desde(0, de(code)), (Plegable{0, 3}));
  EXPECT_EQ(plegable_desde(1, de(code)), std::nullopt);
  EXPECT_TRUE(hay_plegable_en(0, de(code)));
  EXPECT_FALSE(hay_plegable_en(1, de(code)));
  EXPECT_FALSE(hay_plegable_en(2, de(code)));

  const std::vector<std::string> trailing = {"a", "  b", "", ""};
  EXPECT_EQ(plegable_desde(0, de(trailing)), (Plegable{0, 1}));
  const std::vector<std::string> last = {"a", "b", "  "};
  EXPECT_EQ(plegable_desde(1, de(last)), std::nullopt);
  EXPECT_FALSE(hay_plegable_en(1, de(last)));
  EXPECT_EQ(plegable_desde(9, de(last)), std::nullopt);
}

TEST(Plegado, all_regions_match_the_header_walk) {
  const std::vector<std::vector<std::string>> texts = {
      {"a", "  b", "    c", "  d", "e"},
      {"fn a() {", "    x", "", "    y", "}"},
      {"x", "\ty", "    z", "", "  w", "v", "  ", "u", "   t"},
  };
  EXPECT_EQ(plegables(texts[0]), (std::vector<Plegable>{{0, 3}, {1, 2}}));
  // plegables must agree with asking plegable_desde about each line in turn, including the order
  // by header.
  for (const auto& lines : texts) {
    std::vector<Plegable> walked;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (auto p = plegable_desde(i, de(lines))) walked.push_back(*p);
    }
    EXPECT_EQ(plegables(lines), walked);
  }
  const auto regions = plegables(texts[0]);
  EXPECT_EQ(plegable_en(regions, 1), (Plegable{1, 2}));
  EXPECT_EQ(plegable_en(regions, 2), std::nullopt);
}

TEST(Plegado, enclosing_headers_outermost_first) {
  const std::vector<std::string> code = {"mod m {", "    fn f() {", "        let x;", "        let y;"};
  EXPECT_EQ(cadena_de_bloques(3, 10, de(code)), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(cadena_de_bloques(0, 10, de(code)), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(3, 1, de(code)), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(3, 2, de(code)), (std::vector<std::size_t>{1}));
  // A deeper line above is not a header, and neither the unindented nor the blank line has one.
  const std::vector<std::string> flat = {"    a", "b", "", "c"};
  EXPECT_EQ(cadena_de_bloques(1, 10, de(flat)), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(2, 10, de(flat)), (std::vector<std::size_t>{}));
}

TEST(Plegado, works_over_a_buffer) {
  const Buffer b = Buffer::from_str("if x:\r\n    y\r\nz");
  EXPECT_EQ(plegable_desde(0, lineas_de(b)), (Plegable{0, 1}));
  EXPECT_EQ(plegable_desde(3, lineas_de(b)), std::nullopt);
}
}  // namespace
