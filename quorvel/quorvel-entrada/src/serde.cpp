/*
 * Converts the input types to JSON and back. Enumerations go through name tables indexed by
 * enumerator value, and the larger types are built from the conversions of their parts. Readers
 * stop at the first bad part and pass a nested error up unchanged, so the message names the
 * innermost type that failed. Extra fields in a structure are ignored, whereas a tagged variant
 * must have exactly one entry.
 */
#include "quorvel_entrada/serde.hpp"

#include <span>
#include <string_view>

namespace quorvel_entrada::serde {
namespace {
// A name's position is its enumerator value, because `enum_from` and `enum_to` cast between the
// two. Reordering or adding enumerators means changing the table in step; the same holds for the
// three tables below.
constexpr std::string_view kNamedKeys[]{
    "Enter",  "Escape",   "Backspace", "Tab",       "Space",     "Delete",      "Insert", "Home",    "End",
    "PageUp", "PageDown", "ArrowUp",   "ArrowDown", "ArrowLeft", "ArrowRight",  "Shift",  "Control", "Alt",
    "Meta",   "CapsLock", "F1",        "F2",        "F3",        "F4",          "F5",     "F6",      "F7",
    "F8",     "F9",       "F10",       "F11",       "F12",       "Unidentified"};
constexpr std::string_view kKeyStates[]{"Pressed", "Released"};
constexpr std::string_view kFuentes[]{"Raton", "Touchpad"};
constexpr std::string_view kSentidos[]{"Clasico", "Natural"};

// Reports the JSON type found, not its content: an empty array read as a key event gives "invalid
// value: array, expected struct KeyEvent".
std::unexpected<Error> expected(std::string_view what, const Json& got) {
  return std::unexpected(Error("invalid value: ") + got.type_name() + ", expected " + std::string(what));
}

// The index of the matching name becomes the enumerator. A value that is not a string and a string
// that is not in the table end in the same error.
template <class E>
std::expected<E, Error> enum_from(const Json& j, std::span<const std::string_view> names,
                                  std::string_view what) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (s == names[i]) return static_cast<E>(i);
    }
  }
  return expected(what, j);
}

// The lookup has no bounds check, so `v` must have an entry in `names`.
template <class E>
Json enum_to(E v, std::span<const std::string_view> names) {
  return std::string(names[static_cast<std::size_t>(v)]);
}

// The presence test has to come before `j[field]`, since indexing a const JSON object requires the
// key to exist. The error describes the whole of `j` and names its structure, not the field.
std::expected<bool, Error> flag(const Json& j, const char* field, std::string_view what) {
  if (!j.is_object() || !j.contains(field) || !j[field].is_boolean()) return expected(what, j);
  return j[field].get<bool>();
}

// Integers are accepted as well as fractions, so 2 reads as 2.0f.
std::expected<float, Error> number(const Json& j, const char* field, std::string_view what) {
  if (!j.is_object() || !j.contains(field) || !j[field].is_number()) return expected(what, j);
  return j[field].get<float>();
}

/// The single entry of an externally tagged variant.
const Json* tagged(const Json& j, const char* tag) {
  // The size test refuses an object with a second entry next to the tag. The result points into
  // `j` and is valid only as long as `j` is.
  return j.is_object() && j.size() == 1 && j.contains(tag) ? &j[tag] : nullptr;
}
}  // namespace

Json to_json(NamedKey v) { return enum_to(v, kNamedKeys); }
Json to_json(const Key& v) {
  if (const auto* named = std::get_if<NamedKey>(&v)) return Json{{"Named", to_json(*named)}};
  return Json{{"Character", std::get<Character>(v).text}};
}
Json to_json(KeyState v) { return enum_to(v, kKeyStates); }
Json to_json(const Modifiers& v) {
  return Json{{"shift", v.shift}, {"ctrl", v.ctrl}, {"alt", v.alt}, {"meta", v.meta}};
}
Json to_json(const KeyEvent& v) {
  // An absent text is written as null rather than left out, because `key_event_from_json` insists
  // on all five fields.
  return Json{{"key", to_json(v.key)},
              {"text", v.text ? Json(*v.text) : Json(nullptr)},
              {"modifiers", to_json(v.modifiers)},
              {"state", to_json(v.state)},
              {"repeat", v.repeat}};
}
// The alternatives without data become bare strings, the other two one-entry objects. By the time
// `std::get` runs, `Preedit` is the one left.
Json to_json(const ImeEvent& v) {
  if (std::holds_alternative<ime::Enabled>(v)) return "Enabled";
  if (std::holds_alternative<ime::Disabled>(v)) return "Disabled";
  if (const auto* commit = std::get_if<ime::Commit>(&v)) return Json{{"Commit", commit->text}};
  const auto& pre = std::get<ime::Preedit>(v);
  Json cursor = pre.cursor ? Json::array({pre.cursor->first, pre.cursor->second}) : Json(nullptr);
  return Json{{"Preedit", Json{{"text", pre.text}, {"cursor", std::move(cursor)}}}};
}
Json to_json(FuenteRueda v) { return enum_to(v, kFuentes); }
Json to_json(SentidoRueda v) { return enum_to(v, kSentidos); }
Json to_json(const PoliticaRueda& v) {
  return Json{{"raton", to_json(v.raton)}, {"touchpad", to_json(v.touchpad)}};
}
Json to_json(const WheelDelta& v) { return Json{{"x", v.x}, {"y", v.y}}; }

std::expected<NamedKey, Error> named_key_from_json(const Json& j) {
  return enum_from<NamedKey>(j, kNamedKeys, "enum NamedKey");
}
std::expected<Key, Error> key_from_json(const Json& j) {
  // Once the tag is "Named", a bad name is reported as "enum NamedKey". A "Character" whose value
  // is not a string falls through to the "enum Key" error instead.
  if (const Json* named = tagged(j, "Named")) {
    auto k = named_key_from_json(*named);
    if (!k) return std::unexpected(k.error());
    return Key{*k};
  }
  if (const Json* ch = tagged(j, "Character"); ch != nullptr && ch->is_string()) {
    return Key{Character{ch->get<std::string>()}};
  }
  return expected("enum Key", j);
}
std::expected<KeyState, Error> key_state_from_json(const Json& j) {
  return enum_from<KeyState>(j, kKeyStates, "enum KeyState");
}
std::expected<Modifiers, Error> modifiers_from_json(const Json& j) {
  constexpr std::string_view what = "struct Modifiers";
  Modifiers m;
  // Each field name is paired with the member it fills. All four are required, so an object
  // holding just "shift" fails at "ctrl".
  for (auto [field, out] :
       {std::pair{"shift", &m.shift}, {"ctrl", &m.ctrl}, {"alt", &m.alt}, {"meta", &m.meta}}) {
    auto v = flag(j, field, what);
    if (!v) return std::unexpected(v.error());
    *out = *v;
  }
  return m;
}
std::expected<KeyEvent, Error> key_event_from_json(const Json& j) {
  constexpr std::string_view what = "struct KeyEvent";
  if (!j.is_object()) return expected(what, j);
  // Checking every field up front lets the const `j[...]` lookups below rely on the key being
  // there.
  for (const char* field : {"key", "text", "modifiers", "state", "repeat"}) {
    if (!j.contains(field)) return expected(what, j);
  }
  KeyEvent e;
  auto key = key_from_json(j["key"]);
  if (!key) return std::unexpected(key.error());
  e.key = std::move(*key);
  // A string is kept, null leaves the text empty, and anything else is an error.
  if (j["text"].is_string()) {
    e.text = j["text"].get<std::string>();
  } else if (!j["text"].is_null()) {
    return expected(what, j);
  }
  auto mods = modifiers_from_json(j["modifiers"]);
  if (!mods) return std::unexpected(mods.error());
  e.modifiers = *mods;
  auto state = key_state_from_json(j["state"]);
  if (!state) return std::unexpected(state.error());
  e.state = *state;
  auto repeat = flag(j, "repeat", what);
  if (!repeat) return std::unexpected(repeat.error());
  e.repeat = *repeat;
  return e;
}
std::expected<ImeEvent, Error> ime_event_from_json(const Json& j) {
  // Comparing the whole value needs no type check first: an object or a number is just unequal.
  if (j == "Enabled") return ImeEvent{ime::Enabled{}};
  if (j == "Disabled") return ImeEvent{ime::Disabled{}};
  if (const Json* commit = tagged(j, "Commit"); commit != nullptr && commit->is_string()) {
    return ImeEvent{ime::Commit{commit->get<std::string>()}};
  }
  if (const Json* pre = tagged(j, "Preedit")) {
    constexpr std::string_view what = "struct variant ImeEvent::Preedit";
    if (!pre->is_object() || !pre->contains("text") || !(*pre)["text"].is_string() ||
        !pre->contains("cursor")) {
      return expected(what, *pre);
    }
    ime::Preedit p{(*pre)["text"].get<std::string>(), std::nullopt};
    const Json& cursor = (*pre)["cursor"];
    // The unsigned test refuses negative and fractional offsets: [0, 3] is a cursor, while [1] and
    // [0, -1] are errors. Null means no cursor, but the key itself must be present.
    if (cursor.is_array() && cursor.size() == 2 && cursor[0].is_number_unsigned() &&
        cursor[1].is_number_unsigned()) {
      p.cursor = std::pair{cursor[0].get<std::size_t>(), cursor[1].get<std::size_t>()};
    } else if (!cursor.is_null()) {
      return expected(what, *pre);
    }
    return ImeEvent{std::move(p)};
  }
  return expected("enum ImeEvent", j);
}
std::expected<FuenteRueda, Error> fuente_rueda_from_json(const Json& j) {
  return enum_from<FuenteRueda>(j, kFuentes, "enum FuenteRueda");
}
std::expected<SentidoRueda, Error> sentido_rueda_from_json(const Json& j) {
  return enum_from<SentidoRueda>(j, kSentidos, "enum SentidoRueda");
}
std::expected<PoliticaRueda, Error> politica_rueda_from_json(const Json& j) {
  // Only a missing field is reported as "struct PoliticaRueda"; a bad direction carries the "enum
  // SentidoRueda" error from the nested reader.
  if (!j.is_object() || !j.contains("raton") || !j.contains("touchpad"))
    return expected("struct PoliticaRueda", j);
  auto raton = sentido_rueda_from_json(j["raton"]);
  if (!raton) return std::unexpected(raton.error());
  auto touchpad = sentido_rueda_from_json(j["touchpad"]);
  if (!touchpad) return std::unexpected(touchpad.error());
  return PoliticaRueda{*raton, *touchpad};
}
std::expected<WheelDelta, Error> wheel_delta_from_json(const Json& j) {
  constexpr std::string_view what = "struct WheelDelta";
  // With both fields bad, the error comes from `x`, though the text would be the same for `y`.
  auto x = number(j, "x", what);
  if (!x) return std::unexpected(x.error());
  auto y = number(j, "y", what);
  if (!y) return std::unexpected(y.error());
  return WheelDelta{*x, *y};
}
}  // namespace quorvel_entrada::serde
