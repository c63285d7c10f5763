/*
 * Drives RecordingAdapter through inactive, active and inactive again, and checks when it calls
 * the tree builder, which changes it records and which handlers it fires. The handlers write into
 * a Calls object that the test inspects afterwards, and update_if_active returns the changes that
 * the test then passes to raise.
 */
#include "platform/a11y/recording_adapter.hpp"

#include <gtest/gtest.h>

namespace platform::a11y {
namespace {
struct Calls {
  int initial = 0;
  int deactivated = 0;
  std::vector<ActionRequest> actions;
};

// The handlers keep a reference to calls, so it must outlive the adapter; the tests declare it
// first for that reason.
Handlers handlers_for(Calls& calls) {
  return {.on_initial_tree_requested = [&calls] { ++calls.initial; },
          .on_action = [&calls](ActionRequest r) { calls.actions.push_back(std::move(r)); },
          .on_deactivated = [&calls] { ++calls.deactivated; }};
}

TreeUpdate labelled(std::string label) {
  TreeUpdate u;
  u.nodes.emplace_back(kRootId, Node{.role = Role::Window, .children = {1000}});
  u.nodes.emplace_back(1000, Node{.role = Role::Button, .label = std::move(label)});
  return u;
}

TEST(RecordingAdapter, builds_only_while_a_client_is_active) {
  Calls calls;
  RecordingAdapter adapter(handlers_for(calls));
  int builds = 0;
  const auto build = [&] {
    ++builds;
    return labelled("Guardar");
  };
  EXPECT_TRUE(adapter.update_if_active(build).changes.empty());
  EXPECT_EQ(builds, 0);
  EXPECT_FALSE(adapter.last().has_value());

  adapter.activate();
  EXPECT_EQ(calls.initial, 1);
  adapter.raise(adapter.update_if_active(build));
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(adapter.builds(), 1u);
  ASSERT_TRUE(adapter.last().has_value());
  EXPECT_EQ(find_node(*adapter.last(), 1000)->label, "Guardar");

  // Only the label differs from the previous tree, so a single name change is expected and the
  // first tree contributes none.
  adapter.raise(adapter.update_if_active([] { return labelled("Guardado"); }));
  EXPECT_EQ(adapter.raised(), (std::vector<Change>{change::TextChanged{1000, change::Text::Name, "Guardado"}}));

  adapter.deactivate();
  EXPECT_EQ(calls.deactivated, 1);
  // The count stays at 1 because the builder is not run after deactivation, and the "Guardado"
  // update used a separate lambda.
  static_cast<void>(adapter.update_if_active(build));
  EXPECT_EQ(builds, 1);
}

TEST(RecordingAdapter, hands_requests_to_the_handler_as_they_come) {
  Calls calls;
  RecordingAdapter adapter(handlers_for(calls));
  adapter.request({.action = Action::Click, .target = 1003});
  adapter.request({.action = Action::SetValue, .target = 1004, .data = "7"});
  EXPECT_EQ(calls.actions, (std::vector<ActionRequest>{{Action::Click, 1003, std::nullopt}, {Action::SetValue, 1004, "7"}}));
}
}  // namespace
}  // namespace platform::a11y
