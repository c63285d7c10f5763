#include <bit>

#include <gtest/gtest.h>

#include "format/cable/asistente.hpp"
#include "hex.hpp"

namespace {
using namespace format::cable;
using format::test::hex;
using platform::compact::DecodeError;

TEST(AssistantMessage, encodes_the_worked_examples) {
  const struct {
    std::string_view name;
    MensajeAsistente message;
    format::Bytes bytes;
  } cases[] = {
      {"error", {mensaje::Error{.id = 5, .mensaje = "x"}}, hex("02 05 01 78")},
      {"query", {mensaje::Consulta{.id = 1, .texto = "hola"}}, hex("00 01 04 68 6F 6C 61 00 00 00")},
      {"proposal",
       {mensaje::Propuesta{.id = 300, .accion = accion::Notar{.texto = "ok"}, .texto = "", .puntaje = 0.5f}},
       hex("01 AC 02 03 02 6F 6B 00 00 00 00 3F")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.serializar(), c.bytes);
    EXPECT_EQ(MensajeAsistente::deserializar(c.bytes), c.message);
  }
}

TEST(AssistantMessage, round_trips_every_variant) {
  const MensajeAsistente messages[] = {
      {mensaje::Consulta{.id = 9,
                         .texto = "¿qué?",
                         .textos = {"a", "", "ñ"},
                         .referencia_a = format::test::filled32(1),
                         .referencia_b = std::nullopt}},
      {mensaje::Propuesta{.id = 1, .accion = accion::LanzarApp{.app = 70000}, .texto = "t", .puntaje = -0.0f}},
      {mensaje::Propuesta{.id = 2, .accion = accion::InstalarApp{.objeto = format::test::filled32(2)}}},
      {mensaje::Propuesta{.id = 3, .accion = accion::CambiarConfiguracion{.objeto = format::test::filled32(3)}}},
  };
  for (const auto& m : messages) {
    const auto bytes = m.serializar();
    ASSERT_TRUE(bytes.has_value());
    const auto back = MensajeAsistente::deserializar(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
    if (const auto* p = std::get_if<mensaje::Propuesta>(&m.valor)) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<mensaje::Propuesta>(back->valor).puntaje),
                std::bit_cast<std::uint32_t>(p->puntaje));
    }
  }
}

TEST(AssistantMessage, passes_the_encoding_error_through) {
  const struct {
    std::string_view name;
    format::Bytes bytes;
    DecodeError want;
  } cases[] = {
      {"unknown message", hex("03 00"), DecodeError::BadEnum},
      {"unknown action", hex("01 00 04 00"), DecodeError::BadEnum},
      {"ends early", hex("02 05 02 78"), DecodeError::UnexpectedEnd},
      {"bad option", hex("00 01 00 00 02"), DecodeError::BadOption},
      {"bad utf-8", hex("02 05 01 FF"), DecodeError::BadUtf8},
      {"empty", {}, DecodeError::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = MensajeAsistente::deserializar(c.bytes);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), c.want);
  }
  const auto trailing = MensajeAsistente::deserializar(hex("02 05 01 78 FF FF"));
  EXPECT_EQ(trailing, (MensajeAsistente{mensaje::Error{.id = 5, .mensaje = "x"}}));
}
}  // namespace
