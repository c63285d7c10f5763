/*
 * Gives tests a log sink that keeps records as text, and a gtest fixture that runs a test inside
 * its own temporary home. SetUp empties and recreates that home, then points HOME and the XDG
 * variables at it, so code that finds its directories through them stays inside. The file helpers
 * all work on config_dir(), which lies under the XDG_CONFIG_HOME set there. The environment
 * belongs to the whole process, so two such tests must not run at once in one process.
 */
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fsutil/files.hpp"
#include "platform/log/log.hpp"

namespace nuro_config_test {
namespace fs = std::filesystem;

/// Captures warnings as "message|field=value|...".
class CapturedLog : public platform::log::Sink {
 public:
  // The sink is registered by address, and the destructor sets null instead of an earlier sink, so
  // captures cannot be nested.
  CapturedLog() { platform::log::set_sink(this); }
  ~CapturedLog() override { platform::log::set_sink(nullptr); }
  void write(const platform::log::Record& r) override {
    std::string line(r.message);
    // A message "bad" with a field path of "/a" becomes "bad|path=/a".
    for (const auto& f : r.fields) line += "|" + std::string(f.name) + "=" + f.value;
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() const {
    // Returns a copy made under the lock, so callers can iterate while other threads log.
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l.substr(0, l.find('|')));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// A fresh home directory with HOME and the XDG variables pointing into it.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("nuro-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path config_dir() const { return home_ / "cfg" / "nuro"; }
  void put(const std::string& name, const std::string& text) const {
    fs::create_directories(config_dir());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // put returns.
    std::ofstream(config_dir() / name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    auto text = platform::fsutil::read_file(config_dir() / name, std::size_t{1} << 20);
    return text ? *text : "<absent>";
  }
  bool exists(const std::string& name) const { return fs::exists(config_dir() / name); }
  /// The entries of `dir` whose names start with `prefix`, sorted.
  static std::vector<fs::path> starting_with(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    }
    // Directory iteration has no specified order.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path home_;
};
}  // namespace nuro_config_test
