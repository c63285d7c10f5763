// Replays layouts that headless Chromium computed for the same box trees (see oracle/generate.py).
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {
using namespace platform::boxlayout;
using nlohmann::json;

std::vector<json> load_cases() {
  std::vector<json> cases;
  const std::filesystem::path dir = std::filesystem::path(TEST_DATA_DIR) / "oracle";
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

TEST(ChromiumOracle, matches_every_fixture) {
  const auto cases = load_cases();
  ASSERT_GE(cases.size(), 150u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto f = boxlayout_test::build_fixture(c["root"]);
    const auto viewport = c["viewport"];
    f->tree.set_rounding(true);
    ASSERT_TRUE(f->tree
                    .compute_layout(f->root,
                                    {AvailableSpace::definite(viewport[0].get<float>()),
                                     AvailableSpace::definite(viewport[1].get<float>())},
                                    &f->measure)
                    .has_value());
    const auto got = boxlayout_test::absolute_rects(*f, false);
    const auto got_rounded = boxlayout_test::absolute_rects(*f, true);
    std::vector<bool> hidden;
    hidden_flags(c["root"], false, hidden);
    const auto& want = c["expected"];
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("node " + std::to_string(i));
      const float wx = want[i][0].get<float>(), wy = want[i][1].get<float>();
      const float ww = want[i][2].get<float>(), wh = want[i][3].get<float>();
      EXPECT_NEAR(got[i][2], ww, 0.1f);
      EXPECT_NEAR(got[i][3], wh, 0.1f);
      if (hidden[i]) continue;
      EXPECT_NEAR(got[i][0], wx, 0.1f);
      EXPECT_NEAR(got[i][1], wy, 0.1f);
      if (!near_tie(wx) && !near_tie(wx + ww)) {
        EXPECT_EQ(got_rounded[i][0], std::round(wx));
        EXPECT_EQ(got_rounded[i][2], std::round(wx + ww) - std::round(wx));
      }
      if (!near_tie(wy) && !near_tie(wy + wh)) {
        EXPECT_EQ(got_rounded[i][1], std::round(wy));
        EXPECT_EQ(got_rounded[i][3], std::round(wy + wh) - std::round(wy));
      }
    }
  }
}
}  // namespace
