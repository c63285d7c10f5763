/*
 * Checks a child-process helper by running small shell scripts written to the temporary directory.
 * One test reads a child's lines as a forward-only stream and confirms that its output and exit
 * code stay readable after it ends. The other compares the pipes a fresh child inherits before and
 * during the life of another child.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/window/testing/program.hpp"

namespace {
using namespace std::chrono_literals;
using platform::window::testing::Program;

auto is(const std::string& want) {
  return [want](const std::string& line) { return line == want; };
}

TEST(Program, lines_are_taken_in_order_up_to_the_end_and_the_exit_code_outlives_it) {
  const std::string path = ::testing::TempDir() + "program_test.sh";
  {
    // The inner scope closes the file before it is run: Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream script(path);
    script << "#!/bin/sh\necho uno\necho dos\necho tres\nexit 3\n";
  }
  ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  Program program(path);
  ASSERT_GT(program.pid(), 0);

  EXPECT_EQ(program.wait_line(is("dos"), 60s), "dos");
  // Written just before the end, and read after it.
  EXPECT_EQ(program.wait_line(is("tres"), 60s), "tres");
  // Passed over already; the program has ended, so this does not wait out the limit.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(program.wait_line(is("uno"), 600s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 300s);
  EXPECT_EQ(program.wait_exit(0ms), 3);
  EXPECT_EQ(program.wait_exit(0ms), 3) << "kept once known";
  EXPECT_EQ(program.output(), "uno\ndos\ntres\n");
}

/// The pipes a program holds beyond its standard streams, one "pipe:[inode]" line each.
std::string pipes_held() {
  const std::string path = ::testing::TempDir() + "program_test_fds.sh";
  {
    std::ofstream script(path);
    script << "#!/bin/sh\nfor f in /proc/$$/fd/*; do [ \"${f##*/}\" -gt 2 ] && readlink \"$f\"; done\necho fin\n";
  }
  EXPECT_EQ(chmod(path.c_str(), 0700), 0);
  Program lister(path);
  EXPECT_TRUE(lister.wait_line(is("fin"), 60s));
  std::string pipes;
  std::istringstream lines(lister.output());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("pipe:")) pipes += line + "\n";
  }
  return pipes;
}

TEST(Program, a_program_started_later_holds_none_of_an_earlier_ones_pipes) {
  const std::string before = pipes_held();
  // Has to outlive the second listing, hence the 30 seconds.
  Program earlier("/bin/sleep", {.arguments = {"30"}});
  ASSERT_GT(earlier.pid(), 0);
  // Compared with the earlier listing, not with nothing, because the test process may itself have
  // inherited pipes.
  EXPECT_EQ(pipes_held(), before);
}
}  // namespace
