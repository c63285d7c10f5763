/*
 * Checks that the lexer splits a text into the right tokens at the right byte positions, and that
 * it reports the right error when it cannot. Accepted texts are flattened into one line of words
 * so that a whole token sequence compares as a string, while refused texts are compared as error
 * values, position included.
 */
#include "vesko_expr/lex.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::lex {
namespace {
using error::CaracterInesperado;
using error::ErrorVesko;

/// Tokens as "kind@pos" words: numbers by their text, names in brackets, operators by spelling.
std::string palabras(std::string_view texto) {
  // Indexed by the numeric value of `Tipo`, so the spellings must stay in the order of that
  // enumeration. Numbers and names are handled before the lookup and never use it.
  static constexpr const char* kOps[] = {"", "", "+", "-", "*", "/", "^", "%", "(", ")", ",",
                                         "=", "<>", "<", "<=", ">", ">=", "->"};
  const auto r = lexear(texto);
  if (!r) return error::debug_string(r.error());
  std::string out;
  for (const Marcada& m : *r) {
    if (!out.empty()) out += ' ';
    if (m.token.tipo == Tipo::Numero) {
      out += m.token.numero.to_string();
    } else if (m.token.tipo == Tipo::Nombre) {
      out += "[" + m.token.nombre + "]";
    } else {
      out += kOps[static_cast<int>(m.token.tipo)];
    }
    out += "@" + std::to_string(m.posicion);
  }
  return out;
}

TEST(Lexer, tokens_with_byte_positions) {
  // Positions count bytes, not characters: `×` takes two, so the 3 of `2×3` is at 3, and `⋅` takes
  // three, so there it is at 4. An exponent needs digits, otherwise its `e` starts a name, as in
  // `1.5e-`. A second point starts a new number, so `1.5.3` is 1.5 and 0.3.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"", ""},
      {" \t\n\u00A0\u3000 ", ""},
      {"2·3", "2@0 *@1 3@3"},
      {"2×3", "2@0 *@1 3@3"},
      {"2⋅3", "2@0 *@1 3@4"},
      {"2*3", "2@0 *@1 3@2"},
      {"6÷2", "6@0 /@1 2@3"},
      {"a<>b", "[a]@0 <>@1 [b]@3"},
      {"a!=b", "[a]@0 <>@1 [b]@3"},
      {"a≠b", "[a]@0 <>@1 [b]@4"},
      {"a<=b a≤b a>=b a≥b", "[a]@0 <=@1 [b]@3 [a]@5 <=@6 [b]@9 [a]@11 >=@12 [b]@14 [a]@16 >=@17 [b]@20"},
      {"x->m", "[x]@0 ->@1 [m]@3"},
      {"x - > m", "[x]@0 -@2 >@4 [m]@6"},
      {"== => =<", "=@0 =@1 =@3 >@4 =@6 <@7"},
      {".5", "0.5@0"},
      {"1.5e-3 1.5E+3", "0.0015@0 1500@7"},
      {"1.5e", "1.5@0 [e]@3"},
      {"1.5e-", "1.5@0 [e]@3 -@4"},
      {"3e+", "3@0 [e]@1 +@2"},
      {"2e", "2@0 [e]@1"},
      {"5km", "5@0 [km]@1"},
      {"1.5.3", "1.5@0 0.3@3"},
      {"1e5.5", "100000@0 0.5@3"},
      {"°C µm año km_h2", "[°C]@0 [µm]@4 [año]@8 [km_h2]@13"},
      {"ñ+1", "[ñ]@0 +@2 1@3"},
      {"x٣", "CaracterInesperado(U+0663, 1)"},
      {"f(a; b, c)", "[f]@0 (@1 [a]@2 ,@3 [b]@5 ,@6 [c]@8 )@9"},
      {"50 % 2^3", "50@0 %@3 2@5 ^@6 3@7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(palabras(c.texto), c.want);
  }
}

TEST(Lexer, refuses_characters_that_start_no_token) {
  // A number out of range is reported at its first byte with its whole text;
  // 79228162514264337593543950336 is one more than the largest decimal. Malformed UTF-8 is
  // reported as U+FFFD at the byte where it starts, so `ab\xff` fails at 2.
  const struct {
    std::string_view texto;
    ErrorVesko want;
  } cases[] = {
      {"1 # 2", CaracterInesperado{U'#', 2}},
      {"é + #", CaracterInesperado{U'#', 5}},
      {"!", CaracterInesperado{U'!', 0}},
      {"a !b", CaracterInesperado{U'!', 2}},
      {".", CaracterInesperado{U'.', 0}},
      {".x", CaracterInesperado{U'.', 0}},
      {"x²", CaracterInesperado{U'²', 1}},
      {"3 − 2", CaracterInesperado{U'−', 2}},
      {"a\x01", CaracterInesperado{U'\x01', 1}},
      {"ab\xff", CaracterInesperado{U'\uFFFD', 2}},
      {"\xc3", CaracterInesperado{U'\uFFFD', 0}},
      {"1e30", error::NumeroInvalido{0, "1e30"}},
      {"x + 79228162514264337593543950336", error::NumeroInvalido{4, "79228162514264337593543950336"}},
      {"0.00000000000000000000000000001", error::NumeroInvalido{0, "0.00000000000000000000000000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto r = lexear(c.texto);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
  }
}
}  // namespace
}  // namespace vesko_expr::lex
