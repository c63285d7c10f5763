#include <sys/stat.h>

#include <chrono>
#include <fstream>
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
}  // namespace
