// Replays layouts that headless Chromium computed for the same box trees (see oracle/generate.py).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {
using namespace platform::boxlayout;
using nlohmann::json;

// The committed fixtures, or those of BOXLAYOUT_ORACLE_DIR (the offline run of the generator).
std::vector<json> load_cases() {
  std::vector<json> cases;
  const char* other = std::getenv("BOXLAYOUT_ORACLE_DIR");
  const std::filesystem::path dir =
      other != nullptr ? std::filesystem::path(other) : std::filesystem::path(TEST_DATA_DIR) / "oracle";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    for (auto& c : json::parse(in)) cases.push_back(std::move(c));
  }
  return cases;
}

// Nodes inside a display:none subtree have no box in the browser; only their size is compared.
void hidden_flags(const json& node, bool hidden, std::vector<bool>& out) {
  const bool h = hidden || node.value("style", json::object()).value("display", "") == "none";
  out.push_back(h);
  for (const auto& c : node.value("children", json::array())) hidden_flags(c, h, out);
}

bool near_tie(float v) { return std::abs(std::abs(v - std::trunc(v)) - 0.5f) < 0.03f; }

// Chromium lays out in units of 1/64 px.
constexpr float kTolerance = 1.0f / 64 + 1e-3f;

/// The first node of a case that differs from Chromium, described, or nothing.
std::optional<std::string> mismatch(const json& c) {
  auto f = boxlayout_test::build_fixture(c["root"]);
  const auto viewport = c["viewport"];
  f->tree.set_rounding(true);
  if (!f->tree
           .compute_layout(f->root,
                           {AvailableSpace::definite(viewport[0].get<float>()),
                            AvailableSpace::definite(viewport[1].get<float>())},
                           &f->measure)
           .has_value()) {
    return "layout failed";
  }
  const auto got = boxlayout_test::absolute_rects(*f, false);
  const auto got_rounded = boxlayout_test::absolute_rects(*f, true);
  std::vector<bool> hidden;
  hidden_flags(c["root"], false, hidden);
  const auto& want = c["expected"];
  if (got.size() != want.size()) return "node count differs";
  // BOXLAYOUT_ORACLE_CASE names a case whose every box is printed.
  if (const char* show = std::getenv("BOXLAYOUT_ORACLE_CASE"); show != nullptr && c["name"] == show) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::printf("%2zu got (%g, %g, %g, %g)  Chromium (%s)\n", i, got[i][0], got[i][1], got[i][2], got[i][3],
                  want[i].dump().c_str());
    }
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::array<float, 4> w{want[i][0].get<float>(), want[i][1].get<float>(), want[i][2].get<float>(),
                                 want[i][3].get<float>()};
    bool bad = std::abs(got[i][2] - w[2]) > kTolerance || std::abs(got[i][3] - w[3]) > kTolerance;
    if (!hidden[i]) {
      bad = bad || std::abs(got[i][0] - w[0]) > kTolerance || std::abs(got[i][1] - w[1]) > kTolerance;
      if (!near_tie(w[0]) && !near_tie(w[0] + w[2])) {
        bad = bad || got_rounded[i][0] != std::round(w[0]) ||
              got_rounded[i][2] != std::round(w[0] + w[2]) - std::round(w[0]);
      }
      if (!near_tie(w[1]) && !near_tie(w[1] + w[3])) {
        bad = bad || got_rounded[i][1] != std::round(w[1]) ||
              got_rounded[i][3] != std::round(w[1] + w[3]) - std::round(w[1]);
      }
    }
    if (bad) {
      return fmt::format("node {}: got ({}, {}, {}, {}), Chromium ({}, {}, {}, {})", i, got[i][0], got[i][1],
                         got[i][2], got[i][3], w[0], w[1], w[2], w[3]);
    }
  }
  return std::nullopt;
}

TEST(ChromiumOracle, matches_every_fixture) {
  const auto cases = load_cases();
  ASSERT_GE(cases.size(), std::getenv("BOXLAYOUT_ORACLE_DIR") != nullptr ? 1u : 150u);
  std::size_t failed = 0;
  for (const auto& c : cases) {
    if (const auto m = mismatch(c)) {
      // Every differing case is listed, so that a run over generated trees can be sorted out.
      std::printf("differs: %s: %s\n", c["name"].get<std::string>().c_str(), m->c_str());
      if (++failed <= 20) ADD_FAILURE() << c["name"].get<std::string>() << ": " << *m;
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << cases.size() << " cases";
}
}  // namespace
