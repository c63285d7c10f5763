/*
 * Checks how a board is saved to and opened from a file, both on disk and as bare bytes. The disk
 * tests run guardar and abrir in a directory of their own and then look at the bytes, the error
 * and the names left there, so that a failed save is seen to change nothing. The byte tests feed
 * hand-built records to Archivo::desde_bytes, which takes them with or without the leading mark.
 * Several tests write a damaged or old-style file directly, since guardar itself would refuse or
 * repair that content.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fsutil/testing/named_pipe.hpp"
#include "tolvane_store/archivo.hpp"
#include "tolvane_store/cajon.hpp"

namespace {
using namespace tolvane_store;
using tolvane_core::Tolvane;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Expected files are built from the library's own kMarca, so these tests pin where the mark stands
// but not which bytes it holds.
const Bytes kMark(kMarca.begin(), kMarca.end());
// "sin título": 11 UTF-8 bytes.
const Bytes kSinTitulo = {0x0B, 's', 'i', 'n', ' ', 't', 0xC3, 0xAD, 't', 'u', 'l', 'o'};

// A file that cannot be opened reads as empty here, so comparing with non-empty expected bytes
// also fails when the file is missing.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test an empty directory named after the test and the process id, so that test
// processes running side by side do not share files. SetUp also deletes first, in case a killed
// run left a directory of the same name.
class ArchivoEnDisco : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tolvane-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sorted, because directory iteration has no fixed order. Comparing the full list of names is
  // how the tests notice a temporary file left behind. Entries inside subdirectories are not
  // included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// A board by author 3 with one live stroke and one deleted text. The deletion keeps its slot in
// the document, so the board has two slots though only one element is visible, and a round trip
// has to carry the deletion too.
Tolvane sample_board() {
  auto t = Tolvane::nueva(3);
  t.agregar(tolvane_core::Trazo{
      .puntos = {{0, 0}, {4, 4}}, .color = tolvane_core::Color{1, 2, 3, 255}, .grosor = 2});
  t.borrar(t.agregar(tolvane_core::Texto{.pos = {1, 1}, .texto = "hola", .tamano = 12}));
  return t;
}

TEST_F(ArchivoEnDisco, writes_the_exact_bytes_of_a_small_board) {
  ASSERT_TRUE(guardar(dir_ / "vacia.tolvane", "sin título", Tolvane::nueva(1)).has_value());
  // The empty board adds up to 22 bytes: 8 of mark, 1 of version, 12 of title (the length byte and
  // 11 bytes of text) and 1 for an entry count of zero.
  const Bytes vacia = concat({kMark, {0x01}, kSinTitulo, {0x00}});
  EXPECT_EQ(vacia.size(), 22u);
  EXPECT_EQ(read_file(dir_ / "vacia.tolvane"), vacia);

  auto t = Tolvane::nueva(3);
  // A single element with simple values, so that a change in field order, number width or byte
  // order shows up as a difference in the expected bytes.
  t.agregar(tolvane_core::Flecha{.desde = {1, 2}, .hasta = {0, 0}, .grosor = 1});
  ASSERT_TRUE(guardar(dir_ / "flecha.tolvane", "f", t).has_value());
  const Bytes flecha = concat({kMark,
                               {0x01, 0x01, 'f', 0x01, 0x03, 0x01, 0x01, 0x02},
                               {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0},
                               {0x00, 0x00, 0x00, 0x80, 0x3F, 0x01, 0x03}});
  EXPECT_EQ(read_file(dir_ / "flecha.tolvane"), flecha);
}

TEST_F(ArchivoEnDisco, save_and_open_give_back_title_and_document) {
  const auto t = sample_board();
  const auto ruta = dir_ / "a" / "b" / "plano.tolvane";  // missing directories are created
  ASSERT_TRUE(guardar(ruta, "Plano ñ", t).has_value());
  // Opened as author 3, who made the board, so the sequence goes on from the 2 already used. The
  // undo stack is not part of the file and comes back empty.
  const auto abierta = abrir(ruta, 3);
  ASSERT_TRUE(abierta.has_value());
  EXPECT_EQ(abierta->titulo, "Plano ñ");
  EXPECT_EQ(abierta->tolvane.doc, t.doc);
  EXPECT_EQ(abierta->tolvane.doc.slots().size(), 2u);
  EXPECT_EQ(abierta->tolvane.reloj, t.reloj);
  EXPECT_TRUE(abierta->tolvane.pila_deshacer.empty());
  EXPECT_EQ(abierta->tolvane.seq, 2u);
}

TEST_F(ArchivoEnDisco, opening_as_another_author_continues_that_authors_sequence) {
  ASSERT_TRUE(guardar(dir_ / "x.tolvane", "x", sample_board()).has_value());
  auto abierta = abrir(dir_ / "x.tolvane", 8);
  ASSERT_TRUE(abierta.has_value());
  // The file holds nothing by author 8, so that author's first element gets sequence 1, whatever
  // author 3 has used.
  EXPECT_EQ(abierta->tolvane.agregar(tolvane_core::Elipse{}), (tolvane_core::ElementoId{8, 1}));
}

TEST_F(ArchivoEnDisco, saving_replaces_the_target_and_leaves_no_temporary_behind) {
  const auto ruta = dir_ / "plano";
  // The old content is not a board, so the desde_bytes check at the end can pass only if the save
  // really replaced it.
  write_file(ruta, {'v', 'i', 'e', 'j', 'o'});
  ASSERT_TRUE(guardar(ruta, "t", sample_board()).has_value());
  EXPECT_EQ(names(), std::vector<std::string>{"plano"});
  EXPECT_TRUE(Archivo::desde_bytes(read_file(ruta)).has_value());
}

TEST_F(ArchivoEnDisco, a_failed_rename_keeps_the_target_and_cleans_up) {
  // A non-empty directory cannot be replaced by a file.
  const auto ruta = dir_ / "ocupado.tolvane";
  fs::create_directories(ruta / "dentro");
  // The save gets as far as replacing the target and fails there, which is the point where a
  // written temporary has to be removed again.
  const auto hecho = guardar(ruta, "t", sample_board());
  ASSERT_FALSE(hecho.has_value());
  ASSERT_TRUE(std::holds_alternative<ErrorStore::Io>(hecho.error().tipo));
  // Only the "io: " prefix is compared, as the system's message for this failure can differ
  // between file systems.
  EXPECT_EQ(to_string(hecho.error()).rfind("io: ", 0), 0u);
  EXPECT_TRUE(fs::is_directory(ruta / "dentro"));
  EXPECT_EQ(names(), std::vector<std::string>{"ocupado.tolvane"});
}

// kTope is the highest sequence and timestamp a file can hold. A save past it has to fail before
// the target is touched, so the old bytes are compared after each refused save.
TEST_F(ArchivoEnDisco, a_board_past_what_the_file_holds_is_refused_and_the_file_stays) {
  const auto ruta = dir_ / "x.tolvane";
  ASSERT_TRUE(guardar(ruta, "x", sample_board()).has_value());
  const Bytes antes = read_file(ruta);
  const tolvane_core::Elipse e{};
  const struct {
    const char* nombre;
    tolvane_core::ElementoId id;
    std::uint64_t ts;
  } casos[] = {{"a timestamp past the cap", {3, 9}, tolvane_core::kTope + 1},
               {"a sequence past the cap", {3, tolvane_core::kTope + 1}, 5}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto t = sample_board();
    // Sets the slot on the document directly, which lets the test choose an id and a timestamp
    // that adding elements one by one would not reach.
    t.doc.set(c.id, e, c.ts, 3);
    const auto hecho = guardar(ruta, "x", t);
    ASSERT_FALSE(hecho.has_value());
    EXPECT_EQ(hecho.error(), ErrorStore{ErrorStore::Formato{}});
    EXPECT_EQ(read_file(ruta), antes);
    EXPECT_EQ(names(), std::vector<std::string>{"x.tolvane"});
  }
  // The limit is inclusive: an element with both its sequence and its timestamp equal to kTope is
  // saved and opens again.
  auto al_tope = sample_board();
  al_tope.doc.set({3, tolvane_core::kTope}, e, tolvane_core::kTope, 3);
  EXPECT_TRUE(guardar(ruta, "x", al_tope).has_value()) << "the cap itself is kept";
  EXPECT_TRUE(abrir(ruta, 1).has_value());
}

// A save clears leftovers by name, by type and by lock. Of the five entries made here only the
// unlocked "0123abcd" file goes; the locked file, the directory, the other board's file and the
// one with a different kind of suffix stay.
TEST_F(ArchivoEnDisco, a_save_removes_the_temporaries_killed_saves_of_its_board_left) {
  const auto tocar = [&](const char* nombre) { write_file(dir_ / nombre, {'t', 'm', 'p'}); };
  tocar("x.tolvane.tmp.0123abcd");  // a killed save of x
  tocar("x.tolvane.tmp.deadbeef");  // one a running save holds
  tocar("y.tolvane.tmp.01234567");  // another board's
  tocar("x.tolvane.tmp.otra");      // not of the save's naming
  fs::create_directory(dir_ / "x.tolvane.tmp.00000000");
  const int corriendo = ::open((dir_ / "x.tolvane.tmp.deadbeef").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(corriendo, 0);
  // The lock plays the part of a save still running. An flock lock belongs to the open file, not
  // to the process, so it also holds off the save made below in this same process.
  ASSERT_EQ(::flock(corriendo, LOCK_EX), 0);
  ASSERT_TRUE(guardar(dir_ / "x.tolvane", "x", sample_board()).has_value());
  ::close(corriendo);
  const auto fichas = Cajon{dir_}.listar();
  ASSERT_EQ(fichas.size(), 1u) << "temporaries are never listed";
  EXPECT_EQ(fichas[0].ruta, dir_ / "x.tolvane");
  EXPECT_EQ(names(), (std::vector<std::string>{"x.tolvane", "x.tolvane.tmp.00000000", "x.tolvane.tmp.deadbeef",
                                               "x.tolvane.tmp.otra", "y.tolvane.tmp.01234567"}));
  // A target without the extension has the same temporaries.
  ASSERT_TRUE(guardar(dir_ / "x", "x", sample_board()).has_value());
  // Closing the descriptor released the lock, so this second save takes the file for a leftover
  // and removes it.
  EXPECT_FALSE(fs::exists(dir_ / "x.tolvane.tmp.deadbeef"));
}

// The parent directories cannot be created through a regular file. The save has to report that as
// Io and leave the file in the way with its one byte.
TEST_F(ArchivoEnDisco, a_directory_part_that_is_a_file_fails_with_io) {
  write_file(dir_ / "archivo", {1});
  const auto hecho = guardar(dir_ / "archivo" / "x.tolvane", "t", sample_board());
  ASSERT_FALSE(hecho.has_value());
  EXPECT_TRUE(std::holds_alternative<ErrorStore::Io>(hecho.error().tipo));
  EXPECT_EQ(read_file(dir_ / "archivo"), Bytes{1});
}

TEST_F(ArchivoEnDisco, opening_a_missing_file_fails_with_io) {
  const auto abierta = abrir(dir_ / "nada.tolvane", 1);
  ASSERT_FALSE(abierta.has_value());
  EXPECT_EQ(to_string(abierta.error()), "io: No such file or directory");
}

TEST_F(ArchivoEnDisco, opening_refuses_what_is_not_a_regular_file_or_is_too_large_without_blocking) {
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(dir_ / "tuberia.tolvane"));
  // The link leads to a device that never reaches an end, so the refusal must depend on what the
  // link points at, before reading starts.
  fs::create_symlink("/dev/zero", dir_ / "ceros.tolvane");
  fs::create_directories(dir_ / "carpeta.tolvane");
  write_file(dir_ / "enorme.tolvane", kMark);
  // Extends the file to one byte over the limit without writing that much data.
  fs::resize_file(dir_ / "enorme.tolvane", kMaxArchivo + 1);
  const struct {
    const char* name;
    std::string want;
  } cases[] = {
      {"tuberia.tolvane", "io: not a regular file"},
      {"ceros.tolvane", "io: not a regular file"},
      {"carpeta.tolvane", "io: not a regular file"},
      {"enorme.tolvane", "io: file larger than the read limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as an error only because the lambda needs something to assign to; the message
    // compared below shows that abrir replaced it.
    std::expected<Abierta, ErrorStore> abierta = std::unexpected(ErrorStore{});
    // Opening a named pipe for reading normally waits for a writer. The helper checks that abrir
    // returns although none ever comes.
    EXPECT_TRUE(platform::fsutil::testing::returns_without_a_writer(
        dir_ / "tuberia.tolvane", [&] { abierta = abrir(dir_ / c.name, 1); }));
    ASSERT_FALSE(abierta.has_value());
    EXPECT_EQ(to_string(abierta.error()), c.want);
  }
}

// The mark is optional, bytes after the record are ignored, and an older version number is
// accepted and reported as stored. The version is read as a varint, so 0x81 0x00 is also accepted
// as 1.
TEST(ArchivoBytes, decodes_files_with_and_without_the_mark) {
  const Bytes record = concat({{0x01}, kSinTitulo, {0x00}});
  const struct {
    std::string_view name;
    Bytes bytes;
    std::uint16_t version;
  } cases[] = {
      {"marked", concat({kMark, record}), 1},
      {"bare record", record, 1},
      {"trailing bytes", concat({kMark, record, {0xFF, 0xFF, 0xFF}}), 1},
      {"version 0", concat({kMark, {0x00}, kSinTitulo, {0x00}}), 0},
      {"non-minimal version varint", concat({kMark, {0x81, 0x00}, kSinTitulo, {0x00}}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Archivo::desde_bytes(c.bytes);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->version, c.version);
    EXPECT_EQ(a->titulo, "sin título");
    EXPECT_TRUE(a->doc.slots().empty());
  }
}

TEST(ArchivoBytes, rejects_what_is_not_a_board) {
  const std::string formato = "el archivo no es una tolvane (o está corrupto)";
  const Bytes full = concat({kMark, Archivo{.titulo = "t", .doc = sample_board().doc}.a_bytes()});
  // A newer version gets its own message, so a user can tell it from a damaged file. The two huge
  // counts announce far more entries or points than the few bytes after them could hold, and the
  // overlong version does not fit in 16 bits.
  const struct {
    std::string_view name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"empty", {}, formato},
      {"mark alone", kMark, formato},
      {"short of the mark", {'T', 'O', 'L'}, formato},
      {"wrong magic", concat({{'T', 'O', 'L', 'V', 'A', 'N', 'O', 0x01}, {0x01}, kSinTitulo, {0x00}}),
       formato},
      {"truncated", Bytes(full.begin(), full.end() - 3), formato},
      {"corrupted option tag", concat({kMark, {0x01, 0x00, 0x01, 0x01, 0x01, 0x07, 0x00, 0x00}}), formato},
      {"version varint too long", concat({kMark, {0xFF, 0xFF, 0x04, 0x00, 0x00}}), formato},
      {"huge entry count",
       concat({kMark, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), formato},
      {"huge point count",
       concat({kMark, {0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00}}),
       formato},
      {"future version", concat({kMark, {0x02}, kSinTitulo, {0x00}}),
       "formato versión 2, esta build entiende hasta la 1"},
      {"timestamp beyond what a replica can follow",
       concat({kMark,
               {0x01, 0x00, 0x01, 0x01, 0x01, 0x00},
               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
               {0x01}}),
       formato},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Archivo::desde_bytes(c.bytes);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(to_string(a.error()), c.want);
  }
}

// What earlier builds saved when ill-formed UTF-8 reached a title or a text.
Archivo archivo_con_textos_rotos() {
  // Builds the Archivo by hand and relies on a_bytes writing the text as it stands; going through
  // guardar would repair the title first.
  Archivo a{.titulo = "plano \xC3"};
  a.doc.set({1, 1}, tolvane_core::Texto{.texto = "\xF0\x9F\x98 hola", .tamano = 12}, 1, 1);
  a.doc.set({1, 2}, tolvane_core::Funcion{.formula = "x\xFF", .hasta = 1}, 2, 1);
  return a;
}

TEST_F(ArchivoEnDisco, boards_with_ill_formed_text_open_repaired) {
  write_file(dir_ / "viejo.tolvane", concat({kMark, archivo_con_textos_rotos().a_bytes()}));
  auto abierta = abrir(dir_ / "viejo.tolvane", 1);
  ASSERT_TRUE(abierta.has_value()) << to_string(abierta.error());
  // Repair puts one U+FFFD in place of each broken sequence, not of each byte: the three bytes of
  // the cut four-byte character in the text below also become a single one.
  EXPECT_EQ(abierta->titulo, "plano \uFFFD");
  const auto elementos = abierta->tolvane.elementos();
  ASSERT_EQ(elementos.size(), 2u);
  EXPECT_EQ(std::get<tolvane_core::Texto>(elementos[0]).texto, "\uFFFD hola");
  EXPECT_EQ(std::get<tolvane_core::Funcion>(elementos[1]).formula, "x\uFFFD");
  EXPECT_EQ(Archivo::desde_bytes(concat({kMark, {0x01, 0x01, 0xFF, 0x00}}))->titulo, "\uFFFD");

  // Saved again, the repaired board reads back as it is.
  ASSERT_TRUE(guardar(dir_ / "nuevo.tolvane", abierta->titulo, abierta->tolvane).has_value());
  const auto otra_vez = abrir(dir_ / "nuevo.tolvane", 1);
  ASSERT_TRUE(otra_vez.has_value());
  EXPECT_EQ(otra_vez->titulo, abierta->titulo);
  EXPECT_EQ(otra_vez->tolvane.doc, abierta->tolvane.doc);
}

TEST_F(ArchivoEnDisco, an_ill_formed_title_is_saved_repaired) {
  ASSERT_TRUE(guardar(dir_ / "x.tolvane", "ab\xC3", Tolvane::nueva(1)).has_value());
  const auto bytes = read_file(dir_ / "x.tolvane");
  // The length byte is 5, not 3: the lone 0xC3 becomes the three bytes of U+FFFD before the title
  // is measured and written.
  EXPECT_EQ(bytes, concat({kMark, {0x01, 0x05, 'a', 'b', 0xEF, 0xBF, 0xBD, 0x00}}));
}

// Cuts the file at each length from 0 to one byte short, so the cut falls once in every field, the
// mark included. The full board is decoded at the end to show that the cut alone causes the
// refusals.
TEST(ArchivoBytes, every_prefix_of_a_board_is_refused) {
  const Bytes full = concat({kMark, Archivo{.titulo = "t", .doc = sample_board().doc}.a_bytes()});
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Archivo::desde_bytes(std::span(full).first(n)).has_value());
  }
  EXPECT_TRUE(Archivo::desde_bytes(full).has_value());
}
}  // namespace
