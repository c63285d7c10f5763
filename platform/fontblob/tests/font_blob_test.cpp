/*
 * Exercises the process-wide blob registry through its public functions: static registration, file
 * mapping, refusals and concurrent use. The registry is shared by every test here and never
 * emptied, so the tests compare ids with each other and assume no particular number. File tests
 * build their inputs under the test temp directory.
 */
#include "platform/fontblob/font_blob.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/fsutil/testing/named_pipe.hpp"

namespace platform::fontblob {
namespace {
TEST(FontBlob, static_blobs_get_distinct_ids_and_are_found_again) {
  static constexpr std::array<std::byte, 3> a{std::byte{1}, std::byte{2}, std::byte{3}};
  static constexpr std::array<std::byte, 1> b{std::byte{9}};
  const FontBlob first = register_static(a);
  const FontBlob second = register_static(b);
  EXPECT_NE(first.id, 0u);
  EXPECT_NE(first.id, second.id);
  const auto found = find(second.id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->bytes.data(), b.data());
  EXPECT_EQ(found->bytes.size(), 1u);
  EXPECT_FALSE(find(0).has_value());
  // Ids are handed out in sequence, so one this far past the newest has not been issued.
  EXPECT_FALSE(find(second.id + 1000).has_value());
}

TEST(FontBlob, a_file_is_mapped_once_per_path) {
  const std::string path = ::testing::TempDir() + "/font_blob_test.bin";
  // The temporary stream closes at the end of the statement, so all six bytes are in the file
  // before it is mapped.
  std::ofstream(path, std::ios::binary) << "abcdef";
  const auto first = register_file(path);
  const auto again = register_file(path);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->id, again->id);
  ASSERT_EQ(first->bytes.size(), 6u);
  EXPECT_EQ(static_cast<char>(first->bytes[5]), 'f');

  EXPECT_FALSE(register_file(::testing::TempDir() + "/no_such_font.ttf").has_value());
  const std::string empty = ::testing::TempDir() + "/font_blob_empty.bin";
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_FALSE(register_file(empty).has_value());
}

TEST(FontBlob, files_that_are_not_fonts_are_refused_without_blocking) {
  const std::filesystem::path dir = ::testing::TempDir() + "/font_blob_refused";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(fsutil::testing::make_named_pipe(dir / "pipe.ttf"));
  std::filesystem::create_symlink("/dev/zero", dir / "zeros.ttf");
  std::ofstream(dir / "huge.ttf", std::ios::binary) << "OTTO";
  // Extends the four bytes to 1 TiB without writing them, far above the 256 MiB limit; the size
  // check refuses it before mapping.
  std::filesystem::resize_file(dir / "huge.ttf", std::uint64_t{1} << 40);
  for (const char* name : {"pipe.ttf", "zeros.ttf", "huge.ttf"}) {
    SCOPED_TRACE(name);
    std::optional<FontBlob> blob;
    EXPECT_TRUE(fsutil::testing::returns_without_a_writer(dir / "pipe.ttf",
                                                          [&] { blob = register_file(dir / name); }));
    EXPECT_FALSE(blob.has_value());
  }
  std::filesystem::remove_all(dir);
}

TEST(FontBlob, lookups_from_many_threads_see_every_registered_blob) {
  static constexpr std::array<std::byte, 2> bytes{std::byte{7}, std::byte{8}};
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> ids(4);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    threads.emplace_back([&, t] {
      ids[t] = register_static(bytes).id;
      // Other threads may be growing the deque meanwhile; the registry's mutex keeps each lookup
      // consistent.
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(find(ids[t]).has_value());
    });
  }
  for (auto& th : threads) th.join();
  std::sort(ids.begin(), ids.end());
  // Sorting puts equal ids side by side, so finding no adjacent pair means all four are distinct.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}
}  // namespace
}  // namespace platform::fontblob
