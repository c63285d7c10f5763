/*
 * Runs a program with its stdin and stdout joined to the test by two pipes, and gathers its output
 * line by line. A reader thread cuts the stream at newlines and stores each line twice under one
 * mutex: in a queue that next_line empties, and in a history that lines copies. wait_line looks
 * through the history before it draws on the queue, so a line that came early still counts.
 */
#include "support/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace p2p_test {
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  int in[2], out[2];
  // On a failed pipe pid_ stays -1, so started() is false and the destructor has no child to wait
  // for.
  if (::pipe(in) != 0) return;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    // _exit skips the exit handlers and stdio buffers that the fork copied from the test process.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  reader_ = std::thread([this] {
    std::string partial;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, static_cast<std::size_t>(n));
      // A read can stop in mid-line: "ab\ncd" yields "ab" and keeps "cd" until its newline comes.
      for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
        const std::lock_guard lock(mutex_);
        pending_.push_back(partial.substr(0, nl));
        all_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
    }
  });
}

ChildProcess::~ChildProcess() {
  close_stdin();
  if (pid_ > 0) {
    int status = 0;
    bool exited = false;
    // With stdin closed, the child gets 300 polls of 10 ms, about 3 seconds, to end by itself.
    for (int i = 0; i < 300 && !exited; ++i) {
      exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The reader uses stdout_fd_ until its read ends, so the join must come before the close.
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

bool ChildProcess::write_line(std::string_view line) {
  if (stdin_fd_ < 0) return false;
  std::string out(line);
  out.push_back('\n');
  std::size_t done = 0;
  // A pipe may take only part of the data, so this goes on from the first unwritten byte.
  while (done < out.size()) {
    const auto n = ::write(stdin_fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // A zero limit returns nothing, even when a line is queued.
  while (std::chrono::steady_clock::now() < until) {
    {
      const std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        auto line = std::move(pending_.front());
        pending_.pop_front();
        return line;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

std::vector<std::string> ChildProcess::lines() const {
  const std::lock_guard lock(mutex_);
  return all_;
}

std::optional<std::string> wait_line(ChildProcess& child, std::string_view prefix, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& l : child.lines())
    if (l.starts_with(prefix)) return l;
  while (std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Lines that don't match leave the queue for good, but remain in lines().
    auto line = child.next_line(left);
    if (!line) break;
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

std::string dump(const std::string& name, const ChildProcess& child) {
  std::string out = name + ":\n";
  for (const auto& l : child.lines()) out += "  " + l + "\n";
  return out;
}

std::optional<std::string> json_string(const std::string& line, const std::string& key) {
  // For key "event", {"event":"ready"} matches at 1, the value starts at 10 and ends before 15. A
  // space after the colon would prevent the match.
  const std::string needle = "\"" + key + "\":\"";
  const auto at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + needle.size();
  const auto end = line.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(start, end - start);
}
}  // namespace p2p_test
