/*
 * Tests the JSON conversions in both directions. Values are written, read back and compared with
 * the original, one exact text fixes the tagged form, and malformed inputs must produce an error
 * naming the type that was expected.
 */
#include "quorvel_entrada/serde.hpp"

#include <gtest/gtest.h>

namespace quorvel_entrada::serde {
namespace {
TEST(Serde, KeyEventsAndImeEventsRoundTrip) {
  // The rows cover a named key with no text, a printable key with text and repeat set, and
  // `Unidentified`, the last entry of the name table.
  const KeyEvent events[] = {
      {NamedKey::F12, std::nullopt, {true, false, false, true}, KeyState::Released, false},
      {Character{"ñ"}, "ñ", {}, KeyState::Pressed, true},
      {NamedKey::Unidentified, std::nullopt, {}, KeyState::Pressed, false},
  };
  for (const auto& e : events) EXPECT_EQ(key_event_from_json(to_json(e)), e) << to_json(e).dump();
  // Cursor offsets count bytes: each of the two kana takes 3 in UTF-8, so 0 to 3 spans the first.
  const ImeEvent imes[] = {ime::Enabled{}, ime::Preedit{"かな", std::pair<std::size_t, std::size_t>{0, 3}},
                           ime::Preedit{"x", std::nullopt}, ime::Commit{"texto"}, ime::Disabled{}};
  for (const auto& e : imes) EXPECT_EQ(ime_event_from_json(to_json(e)), e) << to_json(e).dump();
  // A round trip would pass with any form that both sides agree on, so the written text is checked
  // as well.
  EXPECT_EQ(to_json(Key{NamedKey::Enter}).dump(), R"({"Named":"Enter"})");
}

TEST(Serde, WheelTypesRoundTrip) {
  // Different directions per device reveal a swap of the two fields.
  const PoliticaRueda p{SentidoRueda::Natural, SentidoRueda::Clasico};
  EXPECT_EQ(politica_rueda_from_json(to_json(p)), p);
  EXPECT_EQ(fuente_rueda_from_json(to_json(FuenteRueda::Touchpad)), FuenteRueda::Touchpad);
  EXPECT_EQ(wheel_delta_from_json(to_json(WheelDelta{1.5f, -3})), (WheelDelta{1.5f, -3}));
}

TEST(Serde, ErrorsSayWhatWasExpected) {
  // An input accepted by mistake yields "ok", which contains no "expected" and so fails the search
  // below.
  auto err = [](auto result) { return result.has_value() ? std::string("ok") : result.error(); };
  // Among the inputs are a second entry beside the tag, a bare "Commit" without its data, a
  // one-element cursor, names in the wrong case and a number given as a string.
  const std::pair<std::string, std::string> cases[] = {
      {err(key_from_json(Json::parse(R"({"Named":"Enter","x":1})"))), "enum Key"},
      {err(named_key_from_json(Json::parse(R"("F13")"))), "enum NamedKey"},
      {err(key_state_from_json(Json::parse(R"(0)"))), "enum KeyState"},
      {err(modifiers_from_json(Json::parse(R"({"shift":true})"))), "struct Modifiers"},
      {err(key_event_from_json(Json::parse(R"([])"))), "struct KeyEvent"},
      {err(ime_event_from_json(Json::parse(R"("Commit")"))), "enum ImeEvent"},
      {err(ime_event_from_json(Json::parse(R"({"Preedit":{"text":"a","cursor":[1]}})"))),
       "struct variant ImeEvent::Preedit"},
      {err(fuente_rueda_from_json(Json::parse(R"("raton")"))), "enum FuenteRueda"},
      {err(sentido_rueda_from_json(Json::parse(R"("natural")"))), "enum SentidoRueda"},
      {err(politica_rueda_from_json(Json::parse(R"({"raton":"Natural"})"))), "struct PoliticaRueda"},
      {err(wheel_delta_from_json(Json::parse(R"({"x":"1","y":2})"))), "struct WheelDelta"},
  };
  for (const auto& [got, want] : cases) {
    // The search skips the front of the message, which names the JSON type found and varies
    // between cases.
    EXPECT_NE(got.find("expected " + want), std::string::npos) << got;
  }
}
}  // namespace
}  // namespace quorvel_entrada::serde
