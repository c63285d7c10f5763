/*
 * Tests thread naming, line writing and fatal stops. Cases that end the process or set the
 * process-wide mute flag run in a child through EXPECT_EXIT, so they cannot affect the other
 * tests.
 */
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/diag/fatal.hpp"
#include "platform/diag/thread_name.hpp"
#include "platform/diag/warning_writer.hpp"

namespace {
using namespace platform::diag;

// In the last case 14 ASCII bytes and a two-byte letter make 16 bytes; cutting at 15 would split
// the letter, so 14 remain.
TEST(ThreadName, truncates_on_utf8_boundaries) {
  EXPECT_EQ(truncate_utf8("nuro-config-debounce", 15), "nuro-config-deb");
  EXPECT_EQ(truncate_utf8("short", 15), "short");
  // "ñ" is two bytes; a cut inside it falls back before it.
  EXPECT_EQ(truncate_utf8("abcdefghijklmnñ", 15), "abcdefghijklmn");
}

// The name has 25 bytes, more than the 15 kept for the OS, so this fails if the shortened copy is
// returned.
TEST(ThreadName, keeps_the_full_name_for_reports) {
  set_thread_name("a-thread-with-a-long-name");
  EXPECT_EQ(thread_name(), "a-thread-with-a-long-name");
}

TEST(WarningWriter, writes_one_line_with_newline) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  write_line_to(fds[1], "quorvel-hal: hola");
  close(fds[1]);
  char buf[64] = {};
  const auto n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "quorvel-hal: hola\n");
}

// Runs in a child process: muting is process-wide.
TEST(WarningWriterDeathTest, falls_silent_after_a_broken_pipe) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(2);
        close(fds[0]);
        write_line_to(fds[1], "nobody reads this");
        std::_Exit(muted() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The last argument is a pattern matched against what the child wrote to standard error.
TEST(FatalDeathTest, reports_label_and_exits_101) {
  EXPECT_EXIT(fatal("layout leaf"), testing::ExitedWithCode(101), "layout leaf");
}
}  // namespace

namespace {
// Chains two hooks: the second calls the one it replaced and then adds its own line, which fixes
// the expected order. The replaced hook is known only after set_fatal_hook returns, so the lambda
// captures a shared pointer that is filled in afterwards.
TEST(FatalDeathTest, runs_the_installed_hook_with_the_report_before_exiting_101) {
  EXPECT_EXIT(
      {
        platform::diag::set_fatal_hook([](std::string_view report) {
          platform::diag::write_line(std::string("hook: ") + std::string(report));
        });
        auto previous = std::make_shared<platform::diag::FatalHook>();
        *previous = platform::diag::set_fatal_hook([previous](std::string_view report) {
          (*previous)(report);
          platform::diag::write_line("second hook");
        });
        platform::diag::fatal("model");
      },
      testing::ExitedWithCode(101), "hook: thread '.*' stopped at .*: model\nsecond hook");
}
}  // namespace
