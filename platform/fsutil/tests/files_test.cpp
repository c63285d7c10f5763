#include "platform/fsutil/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using platform::fsutil::read_file;
using platform::fsutil::write_atomically;

fs::path fresh_dir() {
  const fs::path dir =
      fs::temp_directory_path() / ("fsutil-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Files, replaces_the_target_with_the_given_mode_and_leaves_no_temporary) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "secrets.json";
  { std::ofstream(target) << "old"; }
  fs::permissions(target, fs::perms::all);
  ASSERT_TRUE(write_atomically(target, "new\ncontent", 0600).has_value());
  EXPECT_EQ(read_file(target), "new\ncontent");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
  fs::remove_all(dir);
}

TEST(Files, failure_keeps_the_previous_content) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "a.json";
  { std::ofstream(target) << "old"; }
  // A directory in the way of the rename makes it fail after the temporary was written.
  const fs::path blocked = dir / "b.json";
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(write_atomically(blocked, "x", 0600).has_value());
  EXPECT_FALSE(write_atomically(dir / "missing" / "c.json", "x", 0600).has_value());
  EXPECT_EQ(read_file(target), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(read_file(dir / "none").error(), std::errc::no_such_file_or_directory);
  fs::remove_all(dir);
}
}  // namespace
