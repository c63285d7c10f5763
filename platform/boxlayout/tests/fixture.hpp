#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boxlayout/tree.hpp"

namespace boxlayout_test {
/// A box tree read from a fixture: the tree, its nodes in pre-order and the leaf measure.
struct FixtureTree {
  platform::boxlayout::Tree tree;
  platform::boxlayout::NodeId root;
  std::vector<platform::boxlayout::NodeId> preorder;
  platform::boxlayout::MeasureFunction measure;
};

/// Style from CSS property names and values ("width": "50%").
platform::boxlayout::Style style_from_css(const nlohmann::json& css);

/// Builds the tree of a fixture node.
std::unique_ptr<FixtureTree> build_fixture(const nlohmann::json& root);

/// Absolute rectangles (x, y, w, h) of the pre-order nodes, relative to the root.
std::vector<std::array<float, 4>> absolute_rects(const FixtureTree& f, bool rounded);
}  // namespace boxlayout_test
