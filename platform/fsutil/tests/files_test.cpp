/*
 * Runs the file helpers against a real temporary directory and checks both their results and what
 * is left on disk. Each test makes its own directory, fills it, and removes it at the end; entry
 * counts reveal a temporary file left behind. Links, pipes, devices and huge sparse files serve as
 * awkward inputs, and calls that could hang on a pipe run under a helper that releases them.
 */
#include "platform/fsutil/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "platform/fsutil/testing/named_pipe.hpp"

namespace {
namespace fs = std::filesystem;
using platform::fsutil::Errc;
using platform::fsutil::move_aside;
using platform::fsutil::open_regular;
using platform::fsutil::write_atomically;

constexpr std::size_t kLimit = 1 << 20;

// Fixes the limit for tests that are not about it; those that need another limit call the library
// function by its full name.
std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  return platform::fsutil::read_file(path, kLimit);
}

std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

fs::path fresh_dir() {
  const fs::path dir =
      fs::temp_directory_path() / ("fsutil-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clears what an aborted run with the same process id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Files, replaces_the_target_with_the_given_mode_and_leaves_no_temporary) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "secrets.json";
  { std::ofstream(target) << "old"; }
  // Starts from 0777, so 0600 below shows the mode comes from the argument and not from the
  // replaced file.
  fs::permissions(target, fs::perms::all);
  ASSERT_TRUE(write_atomically(target, "new\ncontent", 0600).has_value());
  EXPECT_EQ(read_file(target), "new\ncontent");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(count_entries(dir), 1u);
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
  // Here the temporary itself cannot be created, as its directory is missing.
  EXPECT_FALSE(write_atomically(dir / "missing" / "c.json", "x", 0600).has_value());
  EXPECT_EQ(read_file(target), "old");
  // Only a.json and b.json remain, so the failed rename removed its temporary.
  EXPECT_EQ(count_entries(dir), 2u);
  EXPECT_EQ(read_file(dir / "none").error(), std::errc::no_such_file_or_directory);
  fs::remove_all(dir);
}

TEST(Files, reads_refuse_what_is_not_a_regular_file_without_blocking) {
  const fs::path dir = fresh_dir();
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(dir / "pipe"));
  fs::create_symlink("/dev/zero", dir / "zeros");
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "pipe", dir / "to-pipe");
  for (const char* name : {"pipe", "zeros", "folder", "to-pipe"}) {
    SCOPED_TRACE(name);
    // Starts as a success with an empty string, so the check for an error passes only if the call
    // stored one.
    std::expected<std::string, std::error_code> got;
    // All four names use the same pipe for release; only pipe and to-pipe could wait on it.
    EXPECT_TRUE(platform::fsutil::testing::returns_without_a_writer(dir / "pipe",
                                                                    [&] { got = read_file(dir / name); }));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), Errc::NotRegularFile);
    EXPECT_EQ(got.error().message(), "not a regular file");
  }
  fs::remove_all(dir);
}

// The size seen at opening catches ordinary files; the proc file reports 0, passes that check and
// is refused once a 17th byte is read.
TEST(Files, reads_stop_at_the_limit) {
  const fs::path dir = fresh_dir();
  { std::ofstream(dir / "exact") << std::string(16, 'x'); }
  // Sixteen bytes fit a limit of 16; with 15 the size seen at opening is already too large.
  EXPECT_EQ(platform::fsutil::read_file(dir / "exact", 16), std::string(16, 'x'));
  EXPECT_EQ(platform::fsutil::read_file(dir / "exact", 15).error(), Errc::TooLarge);
  // A sparse file far beyond the limit is refused from its size, before anything is read.
  { std::ofstream(dir / "huge"); }
  fs::resize_file(dir / "huge", std::uint64_t{1} << 40);
  EXPECT_EQ(read_file(dir / "huge").error(), Errc::TooLarge);
  EXPECT_EQ(open_regular(dir / "huge", kLimit).error(), Errc::TooLarge);
  // Files of the proc file system say they are empty; what they hold still counts.
  EXPECT_EQ(platform::fsutil::read_file("/proc/self/status", 16).error(), Errc::TooLarge);
  fs::remove_all(dir);
}

TEST(Files, writes_go_through_symbolic_links_to_their_targets) {
  const fs::path dir = fresh_dir();
  fs::create_directories(dir / "dotfiles");
  fs::create_directories(dir / "home");
  { std::ofstream(dir / "dotfiles" / "config.json") << "old"; }
  // A relative link to a link, as dotfile managers make them.
  fs::create_symlink("../dotfiles/config.json", dir / "home" / "real.json");
  fs::create_symlink("real.json", dir / "home" / "config.json");
  // Resolves config.json to real.json and then to ../dotfiles/config.json, each relative to the
  // directory of its link.
  ASSERT_TRUE(write_atomically(dir / "home" / "config.json", "new", 0600).has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "config.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "real.json"));
  EXPECT_EQ(read_file(dir / "dotfiles" / "config.json"), "new");
  // The two entries are the two links: no temporary or copy was left beside them.
  EXPECT_EQ(count_entries(dir / "home"), 2u);
  EXPECT_EQ(count_entries(dir / "dotfiles"), 1u);

  // A dangling link gets its target created.
  fs::create_symlink("../dotfiles/later.json", dir / "home" / "later.json");
  ASSERT_TRUE(write_atomically(dir / "home" / "later.json", "first", 0600).has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "later.json"));
  EXPECT_EQ(read_file(dir / "dotfiles" / "later.json"), "first");

  fs::create_symlink("loop", dir / "loop");
  // The link names itself, so each hop returns to it until the hop limit gives ELOOP.
  EXPECT_EQ(write_atomically(dir / "loop", "x", 0600).error(), std::errc::too_many_symbolic_link_levels);
  fs::remove_all(dir);
}

TEST(Files, moving_aside_keeps_every_earlier_copy_under_a_dated_name) {
  const fs::path dir = fresh_dir();
  fs::create_directories(dir / "real");
  fs::create_symlink("real/settings.json", dir / "settings.json");
  // The optional last group allows for the number added when the stamp is already taken.
  const std::regex dated(R"(settings\.json\.broken-\d{8}-\d{6}(-\d+)?)");
  std::vector<fs::path> aside;
  for (const char* content : {"one", "two", "three"}) {
    { std::ofstream(dir / "real" / "settings.json") << content; }
    // Rounds within one second share a stamp, so later ones take -2 and -3 rather than replace an
    // earlier copy.
    const auto moved = move_aside(dir / "settings.json", "broken");
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    EXPECT_EQ(moved->parent_path(), dir / "real");
    EXPECT_TRUE(std::regex_match(moved->filename().string(), dated)) << *moved;
    EXPECT_EQ(read_file(*moved), content);
    aside.push_back(*moved);
  }
  EXPECT_EQ(read_file(aside[0]), "one");
  EXPECT_EQ(read_file(aside[1]), "two");
  EXPECT_FALSE(fs::exists(dir / "real" / "settings.json"));
  // Only the target was renamed, so the link now dangles.
  EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
  EXPECT_EQ(move_aside(dir / "none", "broken").error(), std::errc::no_such_file_or_directory);
  fs::remove_all(dir);
}
TEST(Files, appends_only_to_a_regular_file_of_the_current_user) {
  using platform::fsutil::append_to_own_file;
  const fs::path dir = fresh_dir();
  // The first call creates the file; the second must add to it.
  ASSERT_TRUE(append_to_own_file(dir / "log", "uno\n").has_value());
  ASSERT_TRUE(append_to_own_file(dir / "log", "dos\n").has_value());
  EXPECT_EQ(read_file(dir / "log"), "uno\ndos\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted where the log goes is not followed, even to a file of ours.
  { std::ofstream(dir / "victim") << "keep"; }
  fs::create_symlink(dir / "victim", dir / "planted");
  EXPECT_EQ(append_to_own_file(dir / "planted", "x").error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(read_file(dir / "victim"), "keep");

  fs::create_directories(dir / "folder");
  // Opening a directory for writing already fails, so the error comes from the system and only
  // failure is checked.
  EXPECT_FALSE(append_to_own_file(dir / "folder", "x").has_value());
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(dir / "pipe"));
  std::expected<void, std::error_code> got;
  EXPECT_TRUE(platform::fsutil::testing::returns_without_a_reader(
      dir / "pipe", [&] { got = append_to_own_file(dir / "pipe", "x"); }));
  // With no reader the open itself fails, before the file type is examined.
  EXPECT_FALSE(got.has_value());

  // Only a privileged test can make a file of another user that it may still open.
  if (::geteuid() == 0) {
    { std::ofstream(dir / "theirs") << "theirs"; }
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    // Root can open the file, so only the owner comparison stands in the way of the write.
    EXPECT_EQ(append_to_own_file(dir / "theirs", "x").error(), Errc::NotOwnFile);
    EXPECT_EQ(read_file(dir / "theirs"), "theirs");
  }
  fs::remove_all(dir);
}
}  // namespace
