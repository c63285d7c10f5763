/*
 * Checks the AT-SPI side at three levels. The mapping tests compare our role, state, coordinate
 * and layer numbers with those of the client library's own headers. The object tests feed small
 * trees through `Snapshot::of` and call the functions behind the bus requests with plain values,
 * so they need no bus. The last test starts a real adapter in an environment without a bus and
 * expects it to report once and stay idle.
 */
#include <atspi/atspi.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "atspi/mapping.hpp"
#include "atspi/objects.hpp"
#include "platform/a11y/platform_adapter.hpp"

namespace platform::a11y::atspi {
namespace {
TEST(AtspiMapping, roles_carry_the_client_library_numbers_and_names) {
  const struct {
    Role role;
    AtspiRole want;
  } cases[] = {
      {Role::Button, ATSPI_ROLE_PUSH_BUTTON},     {Role::TextInput, ATSPI_ROLE_ENTRY},
      {Role::Heading, ATSPI_ROLE_HEADING},        {Role::CheckBox, ATSPI_ROLE_CHECK_BOX},
      {Role::Label, ATSPI_ROLE_LABEL},            {Role::Link, ATSPI_ROLE_LINK},
      {Role::MenuItem, ATSPI_ROLE_MENU_ITEM},     {Role::Tab, ATSPI_ROLE_PAGE_TAB},
      {Role::Image, ATSPI_ROLE_IMAGE},            {Role::Slider, ATSPI_ROLE_SLIDER},
      {Role::Group, ATSPI_ROLE_GROUPING},         {Role::TabList, ATSPI_ROLE_PAGE_TAB_LIST},
      {Role::Toolbar, ATSPI_ROLE_TOOL_BAR},       {Role::MenuBar, ATSPI_ROLE_MENU_BAR},
      {Role::Menu, ATSPI_ROLE_MENU},              {Role::List, ATSPI_ROLE_LIST},
      {Role::ListItem, ATSPI_ROLE_LIST_ITEM},     {Role::Tree, ATSPI_ROLE_TREE},
      {Role::TreeItem, ATSPI_ROLE_TREE_ITEM},     {Role::Table, ATSPI_ROLE_TABLE},
      {Role::Row, ATSPI_ROLE_TABLE_ROW},          {Role::Cell, ATSPI_ROLE_TABLE_CELL},
      {Role::ColumnHeader, ATSPI_ROLE_COLUMN_HEADER}, {Role::ProgressIndicator, ATSPI_ROLE_PROGRESS_BAR},
      {Role::Alert, ATSPI_ROLE_ALERT},            {Role::Status, ATSPI_ROLE_STATUS_BAR},
      {Role::Tooltip, ATSPI_ROLE_TOOL_TIP},       {Role::Switch, ATSPI_ROLE_TOGGLE_BUTTON},
      {Role::Dialog, ATSPI_ROLE_DIALOG},          {Role::MultilineTextInput, ATSPI_ROLE_ENTRY},
      {Role::Terminal, ATSPI_ROLE_TERMINAL},      {Role::Splitter, ATSPI_ROLE_SPLIT_PANE},
      {Role::GenericContainer, ATSPI_ROLE_PANEL}, {Role::Window, ATSPI_ROLE_FRAME},
  };
  // Relies on `Window` being the last role: adding a role without a row here fails the test. Only
  // the number of rows is checked, so a repeated role would have to be spotted by eye.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(Role::Window) + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(role_number(c.role), static_cast<std::uint32_t>(c.want));
    // The library returns an allocated string that the caller must free. The checks above are
    // EXPECTs, which carry on after a failure, so the free is still reached.
    gchar* name = atspi_role_get_name(c.want);
    EXPECT_EQ(role_name(c.role), name);
    g_free(name);
  }
  EXPECT_EQ(kRoleApplication, static_cast<std::uint32_t>(ATSPI_ROLE_APPLICATION));
}

TEST(AtspiMapping, component_coordinates_and_layers_carry_the_client_library_numbers) {
  EXPECT_EQ(static_cast<std::uint32_t>(Coords::Screen), static_cast<std::uint32_t>(ATSPI_COORD_TYPE_SCREEN));
  EXPECT_EQ(static_cast<std::uint32_t>(Coords::Window), static_cast<std::uint32_t>(ATSPI_COORD_TYPE_WINDOW));
  EXPECT_EQ(static_cast<std::uint32_t>(Coords::Parent), static_cast<std::uint32_t>(ATSPI_COORD_TYPE_PARENT));
  EXPECT_EQ(static_cast<std::uint32_t>(Layer::Widget), static_cast<std::uint32_t>(ATSPI_LAYER_WIDGET));
  EXPECT_EQ(static_cast<std::uint32_t>(Layer::Window), static_cast<std::uint32_t>(ATSPI_LAYER_WINDOW));
}

// The states form a 64-bit set split over two words, low word first: state 33 is bit 1 of word 1.
bool has(const std::array<std::uint32_t, 2>& words, AtspiStateType s) {
  const auto i = static_cast<std::size_t>(s);
  return (words[i / 32] >> (i % 32)) & 1;
}

TEST(AtspiMapping, states_follow_the_node) {
  struct Case {
    const char* name;
    Node node;
    bool focused;
    std::vector<AtspiStateType> on, off;
  };
  // Built apart from the table because its action is added by a call, which a designated
  // initialiser cannot make.
  Node focusable{.role = Role::Button};
  focusable.actions.add(Action::Focus);
  // Each case lists only the states it is about; a state in neither list is not checked.
  const Case cases[] = {
      {"plain", {}, false, {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING},
       {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_CHECKABLE, ATSPI_STATE_EXPANDABLE, ATSPI_STATE_EDITABLE}},
      {"disabled, read-only, required", {.disabled = true, .read_only = true, .required = true}, false,
       {ATSPI_STATE_READ_ONLY, ATSPI_STATE_REQUIRED}, {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE}},
      {"checked box", {.role = Role::CheckBox, .toggled = true}, false, {ATSPI_STATE_CHECKABLE, ATSPI_STATE_CHECKED},
       {ATSPI_STATE_PRESSED}},
      {"pressed button", {.role = Role::Button, .toggled = true}, false, {ATSPI_STATE_CHECKABLE, ATSPI_STATE_PRESSED},
       {ATSPI_STATE_CHECKED}},
      {"released switch", {.role = Role::Switch, .toggled = false}, false, {ATSPI_STATE_CHECKABLE},
       {ATSPI_STATE_CHECKED, ATSPI_STATE_PRESSED}},
      {"collapsed", {.expanded = false}, false, {ATSPI_STATE_EXPANDABLE, ATSPI_STATE_COLLAPSED}, {ATSPI_STATE_EXPANDED}},
      {"expanded", {.expanded = true}, false, {ATSPI_STATE_EXPANDABLE, ATSPI_STATE_EXPANDED}, {ATSPI_STATE_COLLAPSED}},
      {"focusable and focused", focusable, true, {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_FOCUSED}, {}},
      {"single-line input", {.role = Role::TextInput}, false, {ATSPI_STATE_SINGLE_LINE, ATSPI_STATE_EDITABLE},
       {ATSPI_STATE_MULTI_LINE}},
      {"multi-line input", {.role = Role::MultilineTextInput}, false, {ATSPI_STATE_MULTI_LINE, ATSPI_STATE_EDITABLE},
       {ATSPI_STATE_SINGLE_LINE}},
      {"read-only input", {.role = Role::TextInput, .read_only = true}, false, {ATSPI_STATE_SINGLE_LINE},
       {ATSPI_STATE_EDITABLE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = states(c.node, c.focused);
    for (const auto s : c.on) EXPECT_TRUE(has(words, s)) << s;
    for (const auto s : c.off) EXPECT_FALSE(has(words, s)) << s;
  }
}

TEST(AtspiObjects, paths_name_nodes_by_decimal_id_and_nothing_else) {
  EXPECT_EQ(path_of(1000), "/org/a11y/atspi/accessible/1000");
  // An id far beyond 32 bits, 1099561959431, must survive the trip to a path and back without
  // being cut.
  const NodeId grafted = (NodeId{1} << 40) + 3 * (NodeId{1} << 24) + 7;
  EXPECT_EQ(node_of(path_of(grafted)), grafted);
  // A node has exactly one path, so a leading zero, a sign and trailing letters are refused, as is
  // a number of 23 digits, which overflows 64 bits.
  for (const char* bad : {"/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/", "/org/a11y/atspi/accessible/01",
                          "/org/a11y/atspi/accessible/12a", "/org/a11y/atspi/accessible/-1",
                          "/org/a11y/atspi/accessible/99999999999999999999999", "/org/a11y/atspi/cache"}) {
    EXPECT_EQ(node_of(bad), std::nullopt) << bad;
  }
}

TEST(AtspiObjects, boxes_are_whole_pixels_and_the_window_spans_its_content) {
  TreeUpdate u;
  u.nodes.emplace_back(kRootId, Node{.role = Role::Window, .children = {1000, 1001}});
  u.nodes.emplace_back(1000, Node{.bounds = Rect{0, 0, 640.4, 480.6}});
  u.nodes.emplace_back(1001, Node{.bounds = Rect{10.5, 20, 5, 1e300}});
  const auto s = Snapshot::of(std::move(u));
  const auto check = [](Box b, Box want) {
    EXPECT_EQ(b.x, want.x);
    EXPECT_EQ(b.y, want.y);
    EXPECT_EQ(b.w, want.w);
    EXPECT_EQ(b.h, want.h);
  };
  // Corners are rounded, not sizes: 640.4 becomes 640 and 480.6 becomes 481.
  check(window_box(s, *s.find(1000)), {0, 0, 640, 481});
  // A corner before its opposite gives an empty box; a huge one is clamped.
  check(window_box(s, *s.find(1001)), {11, 20, 0, 2147483627});
  // The window has no bounds of its own here. Its children reach from (0, 0) to 640 across and,
  // through the clamped corner, to 2147483647 down.
  check(window_box(s, *s.find(kRootId)), {0, 0, 640, 2147483647});
  check(screen_box(window_box(s, *s.find(1000)), {160, 100}), {160, 100, 640, 481});
}

// What the requests carrying a client's numbers answer: indices, ranges and points out of range
// give nothing, and coordinates follow the system the client names.
TEST(AtspiObjects, requests_with_client_numbers_answer_from_the_tree) {
  // The tree is a window holding a button and a group, with an input and a label inside the group.
  // The last two overlap, and the group starts at (0, 50), so parent coordinates differ from
  // window ones.
  TreeUpdate u;
  u.nodes.emplace_back(kRootId, Node{.role = Role::Window, .children = {1000, 1001}});
  Node button{.role = Role::Button, .bounds = Rect{10, 10, 110, 40}};
  button.actions.add(Action::Click);
  button.actions.add(Action::Expand);
  u.nodes.emplace_back(1000, button);
  u.nodes.emplace_back(1001, Node{.role = Role::Group, .bounds = Rect{0, 50, 400, 300}, .children = {1002, 1003}});
  u.nodes.emplace_back(1002, Node{.role = Role::TextInput, .bounds = Rect{20, 60, 220, 90}, .value = "año ☃"});
  u.nodes.emplace_back(1003, Node{.role = Role::Label, .bounds = Rect{20, 60, 220, 120}});
  const auto s = Snapshot::of(std::move(u));
  const auto& root = *s.find(kRootId);
  const auto& input = *s.find(1002);

  // A null entry stands for the application root, whose single child is the window; index 1 is
  // therefore out of range.
  EXPECT_EQ(child_at_index(s, nullptr, 0), kRootId);
  EXPECT_EQ(child_at_index(s, nullptr, 1), std::nullopt);
  EXPECT_EQ(child_at_index(s, &root, 1), NodeId{1001});
  EXPECT_EQ(child_at_index(s, &root, 2), std::nullopt);
  EXPECT_EQ(child_at_index(s, &root, -1), std::nullopt);

  // Offsets count characters, not bytes; a negative end reads to the end.
  EXPECT_EQ(text_between("año ☃", 1, 3), "ño");
  EXPECT_EQ(text_between("año ☃", 2, 100), "o ☃");
  // A negative start counts as 0, unlike a negative end.
  EXPECT_EQ(text_between("año ☃", -5, 2), "añ");
  EXPECT_EQ(text_between("año ☃", 0, -1), "año ☃");
  // An end before the start, or a start beyond the last character, gives an empty text rather than
  // an error.
  EXPECT_EQ(text_between("año ☃", 3, 1), "");
  EXPECT_EQ(text_between("año ☃", 9, -1), "");

  const std::pair<std::int32_t, std::int32_t> window{100, 200};
  const auto position = [&](const Snapshot::Entry& e, Coords c) {
    const Box b = extents(s, e, window, static_cast<std::uint32_t>(c));
    // The coordinate system moves only the corner; width and height must stay those of the window
    // box.
    EXPECT_EQ(b.w, window_box(s, e).w);
    EXPECT_EQ(b.h, window_box(s, e).h);
    return std::pair(b.x, b.y);
  };
  // The input lies at (20, 60) in the window. With the window at (100, 200) that is (120, 260) on
  // the screen, and relative to the group at (0, 50) it is (20, 10).
  EXPECT_EQ(position(input, Coords::Screen), std::pair(120, 260));
  EXPECT_EQ(position(input, Coords::Window), std::pair(20, 60));
  EXPECT_EQ(position(input, Coords::Parent), std::pair(20, 10));
  // The window's parent is the screen.
  EXPECT_EQ(position(root, Coords::Parent), std::pair(100, 200));

  // A screen point over both the input and the label above it hits the label, drawn later.
  const auto [x, y] = window_point(s, input, window, 130, 270, static_cast<std::uint32_t>(Coords::Screen));
  // The conversion takes off the window's position: 130 - 100 = 30 and 270 - 200 = 70.
  EXPECT_EQ(std::pair(x, y), std::pair(std::int64_t{30}, std::int64_t{70}));
  const auto* hit = at_point(s, root, x, y);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->id, NodeId{1003});
  // The button covers y from 10 up to 40, so a search starting there finds nothing at y 70.
  EXPECT_EQ(at_point(s, *s.find(1000), x, y), nullptr);

  EXPECT_EQ(action_at(button, 0), Action::Click);
  EXPECT_EQ(action_at(button, 1), Action::Expand);
  // One past the last action and a negative index both give nothing.
  EXPECT_EQ(action_at(button, 2), std::nullopt);
  EXPECT_EQ(action_at(button, -1), std::nullopt);
}

TEST(AtspiAdapter, without_any_bus_stays_off_with_one_line_and_builds_nothing) {
  // The environment must be prepared before the adapter exists, since its thread starts looking
  // for a bus at once. The runtime directory is a fresh one too, because a session bus socket is
  // also looked for there; the process id keeps parallel runs apart.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  const auto runtime_dir = std::filesystem::temp_directory_path() / ("a11y-nobus-" + std::to_string(getpid()));
  std::filesystem::create_directories(runtime_dir);
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);

  // The diagnostic can arrive on the adapter's thread, hence the mutex. These variables are
  // declared outside the inner block so that they outlive the adapter whose callbacks refer to
  // them.
  std::mutex mutex;
  std::condition_variable said;
  std::vector<std::string> lines;
  int requests = 0;
  {
    auto adapter = make_platform_adapter(
        {.on_initial_tree_requested = [&] { ++requests; }},
        {.application_name = "quorvel", .diagnostic = [&](std::string_view line) {
           const std::lock_guard lock(mutex);
           lines.emplace_back(line);
           said.notify_all();
         }});
    std::unique_lock lock(mutex);
    // The predicate covers a line that came before the wait began. The 30 seconds are only an
    // upper limit, as the wait ends with the first line.
    ASSERT_TRUE(said.wait_for(lock, std::chrono::seconds(30), [&] { return !lines.empty(); }));
    // Released before the adapter is destroyed: its destructor joins the thread, which would hang
    // if the thread were waiting for this mutex to write another line.
    lock.unlock();
    int builds = 0;
    static_cast<void>(adapter->update_if_active([&] {
      ++builds;
      return TreeUpdate{};
    }));
    // Without a client the adapter is not active, so the build function must not be called at all.
    EXPECT_EQ(builds, 0);
  }
  // The adapter is gone and its thread joined, so the lines and the counter can be read without
  // the lock, and a second line can no longer arrive.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("accesibilidad apagada: sin bus de sesión")) << lines[0];
  EXPECT_EQ(requests, 0);
  std::filesystem::remove_all(runtime_dir);
}
}  // namespace
}  // namespace platform::a11y::atspi
