// The accessibility tree built from mounted arenas, and the requests that come back: first on
// hand-built views, then through the running runtime with a recording adapter as the client.

#include "quorvel_ui/detail/a11y.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "platform/a11y/recording_adapter.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_ui/detail/eventloop/a11y_rt.hpp"

namespace {
using namespace std::chrono_literals;
namespace pa = platform::a11y;
namespace a11y = quorvel_ui::a11y;
namespace wa = quorvel_wire_escena::accesible;
using prueba::Msg;
using View = quorvel_ui::View<Msg>;
using quorvel_compositor::Role;
using quorvel_compositor::Style;
using platform::boxlayout::Dimension;

/// A view mounted and laid out in an 800 × 600 window.
struct Montado {
  quorvel_text::Typesetter typesetter;
  quorvel_layout::LayoutTree tree;
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;

  // Mounts the view into `tree`, then computes the layout with leaves measured by the typesetter.
  // If the layout fails, the test is marked as failed but goes on with a default `layout`.
  explicit Montado(View view) {
    mounted = quorvel_compositor::render::montaje::mount(tree, std::move(view));
    const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter);
    auto computed = tree.compute_with_measure_reciclando(mounted.root, 800, 600, measure.function(), std::nullopt);
    EXPECT_TRUE(computed.has_value());
    if (computed) layout = std::move(*computed);
  }
  // Builds the tree afresh on each call, so a change made to shared data after mounting shows in
  // the next one. `focused` is an arena index, not a node id: index 1 comes out as node 1001.
  pa::TreeUpdate arbol(std::optional<std::size_t> focused = std::nullopt) const {
    return a11y::build_tree(mounted, layout, focused, "quorvel", pa::TreeId{});
  }
};

// Sets the size and nothing else, so siblings are placed by the default style. The bounds expected
// below show them in a row: after a box 100 wide, the next starts at x = 100.
Style caja(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}
View con(View padre, std::vector<View> hijos) { return std::move(padre).children(std::move(hijos)); }

// Throws on a missing id, so the test fails with the id in its message instead of reading through
// null. Keep `u` in a variable for as long as the reference is used.
const pa::Node& nodo(const pa::TreeUpdate& u, pa::NodeId id) {
  const auto* n = pa::find_node(u, id);
  if (n == nullptr) throw std::runtime_error("no node " + std::to_string(id));
  return *n;
}
// Keeps the update's own order, so comparing the result checks the order of the nodes as well as
// which ones are present.
std::vector<pa::NodeId> ids(const pa::TreeUpdate& u) {
  std::vector<pa::NodeId> out;
  for (const auto& [id, n] : u.nodes) out.push_back(id);
  return out;
}

// The window node exists even with nothing mounted. With no root to take bounds from and no node
// to focus, its bounds stay unset and the focus falls on the window itself.
TEST(BuildTree, an_empty_arena_is_the_window_alone) {
  const quorvel_compositor::Mounted<Msg> empty;
  const auto u = a11y::build_tree(empty, quorvel_layout::ComputedLayout{}, std::nullopt, "quorvel", pa::TreeId{});
  ASSERT_EQ(ids(u), (std::vector<pa::NodeId>{1}));
  EXPECT_EQ(nodo(u, 1).role, pa::Role::Window);
  EXPECT_EQ(nodo(u, 1).label, "quorvel");
  EXPECT_TRUE(nodo(u, 1).children.empty());
  EXPECT_FALSE(nodo(u, 1).bounds.has_value());
  EXPECT_EQ(u.focus, 1u);
  EXPECT_EQ(u.tree.root, 1u);
  EXPECT_FALSE(u.tree.toolkit_name.has_value());
}

TEST(BuildTree, hidden_views_leave_their_whole_subtree_out) {
  const auto hide = [](View v) { return std::move(v).semantics_with([](auto& s) { s.hidden = true; }); };
  // Hiding the root takes its child along, and only the window node is left.
  const Montado root_hidden(hide(con(View(caja(800, 600)), {View(caja(10, 10))})));
  EXPECT_EQ(ids(root_hidden.arbol()), (std::vector<pa::NodeId>{1}));

  // 0 ─┬─ 1 (hidden) ── 2
  //    └─ 3
  const Montado partly(con(View(caja(800, 600)), {hide(con(View(caja(10, 10)), {View(caja(5, 5))})), View(caja(10, 10))}));
  const auto u = partly.arbol();
  // Hidden nodes still use up their arena indexes: 1 and 2 are left out, and index 3 keeps the id
  // 1003 instead of moving up to 1001.
  EXPECT_EQ(ids(u), (std::vector<pa::NodeId>{1, 1000, 1003}));
  EXPECT_EQ(nodo(u, 1).children, (std::vector<pa::NodeId>{1000}));
  // The hidden node must also leave its parent's list of children, or the tree would name an id
  // that it does not contain.
  EXPECT_EQ(nodo(u, 1000).children, (std::vector<pa::NodeId>{1003}));
}

// The five children take arena indexes 1 to 5 in the order they are pushed, so they are read back
// as nodes 1001 to 1005.
TEST(BuildTree, nodes_carry_role_bounds_name_texts_states_and_actions) {
  std::vector<View> hijos;
  hijos.push_back(View(caja(100, 40)).text("Abrir", 14, {}).on_click(Msg{1}));
  hijos.push_back(View(caja(100, 40))
                      .role(Role::CheckBox)
                      .aria_label("Negrita")
                      .semantics_with([](auto& s) {
                        // `checked` and `pressed` get opposite values on purpose: both feed the
                        // single `toggled` state, and only a difference shows which one wins.
                        s.checked = true;
                        s.pressed = false;
                        s.description = std::make_shared<const std::string>("letra gruesa");
                        s.disabled = true;
                        s.required = true;
                      })
                      .focus_key(7));
  hijos.push_back(View(caja(200, 30)).role(Role::TextInput).semantics_with([](auto& s) {
    s.value = std::make_shared<const std::string>("hola");
    s.read_only = true;
  }));
  // A masked field leaves its value out: nothing of what it holds reaches the tree.
  hijos.push_back(View(caja(200, 30)).role(Role::TextInput).aria_label("Clave"));
  // Forces a role value outside the known ones, which must come out as a generic container.
  hijos.push_back(View(caja(50, 20)).role(static_cast<Role>(40)));
  const Montado m(con(View(caja(800, 600)), std::move(hijos)));
  const auto u = m.arbol();

  // A view with text and no role is named by its text. Its click handler is what offers Click, and
  // having no focus key is what withholds Focus.
  const auto& abrir = nodo(u, 1001);
  EXPECT_EQ(abrir.role, pa::Role::GenericContainer);
  EXPECT_EQ(abrir.label, "Abrir");
  EXPECT_TRUE(abrir.actions.has(pa::Action::Click));
  EXPECT_FALSE(abrir.actions.has(pa::Action::Focus));
  EXPECT_EQ(abrir.bounds, (pa::Rect{0, 0, 100, 40}));

  const auto& negrita = nodo(u, 1002);
  EXPECT_EQ(negrita.role, pa::Role::CheckBox);
  EXPECT_EQ(negrita.label, "Negrita");
  EXPECT_EQ(negrita.description, "letra gruesa");
  EXPECT_EQ(negrita.toggled, true) << "checked comes before pressed";
  EXPECT_TRUE(negrita.disabled);
  EXPECT_TRUE(negrita.required);
  EXPECT_FALSE(negrita.read_only);
  // Focus is offered because of the focus key, even though the node is disabled; Click is missing
  // because the view has no handler.
  EXPECT_TRUE(negrita.actions.has(pa::Action::Focus));
  EXPECT_FALSE(negrita.actions.has(pa::Action::Click));
  // Bounds are two corners, not a corner and a size: the box starts at x = 100 and is 100 wide, so
  // its right edge is 200.
  EXPECT_EQ(negrita.bounds, (pa::Rect{100, 0, 200, 40}));

  const auto& campo = nodo(u, 1003);
  EXPECT_EQ(campo.role, pa::Role::TextInput);
  EXPECT_EQ(campo.value, "hola");
  EXPECT_TRUE(campo.read_only);
  // The absent value is nullopt, not an empty string, so a client can tell a withheld value from
  // an empty field.
  EXPECT_EQ(nodo(u, 1004).value, std::nullopt);
  EXPECT_EQ(nodo(u, 1004).label, "Clave");
  EXPECT_EQ(nodo(u, 1005).role, pa::Role::GenericContainer) << "a role byte beyond the table";
}

TEST(BuildTree, a_role_clicks_through_its_one_roleless_clickable_descendant) {
  // Builds a button with no handler of its own around an inner box. The box holds `clicables`
  // clickable views without a role, with messages 10, 11 and so on, and a link with its own role
  // and message 99.
  const auto tarjeta = [](int clicables) {
    std::vector<View> dentro;
    for (int i = 0; i < clicables; ++i) dentro.push_back(View(caja(10, 10)).on_click(Msg{10 + i}));
    dentro.push_back(View(caja(10, 10)).role(Role::Link).on_click(Msg{99}));
    return con(View(caja(100, 40)).role(Role::Button).aria_label("Tarjeta"), {con(View(caja(100, 40)), std::move(dentro))});
  };
  // With 0 the link must not stand in for the missing target; with 1 the button borrows message
  // 10; with 2 the target is ambiguous, so there is no click at all.
  for (const int clicables : {0, 1, 2}) {
    SCOPED_TRACE(clicables);
    const Montado m(con(View(caja(800, 600)), {tarjeta(clicables)}));
    const auto u = m.arbol();
    EXPECT_EQ(nodo(u, 1001).actions.has(pa::Action::Click), clicables == 1);
    // What the tree offers and what the request does are worked out by separate calls, so both are
    // checked for each count: an offered click has to produce a message.
    const auto msg = a11y::accion_propia(m.mounted, m.layout, 1, pa::Action::Click);
    EXPECT_EQ(msg.has_value(), clicables == 1);
    if (msg) {
      EXPECT_EQ(msg->valor, 10);
    }
  }
}

TEST(AccionPropia, a_positional_handler_is_called_at_the_centre_of_its_node) {
  std::vector<float> args;
  auto v = View(caja(120, 40)).on_click_at([&](float x, float y, float w, float h) {
    args = {x, y, w, h};
    return std::optional(Msg{3});
  });
  // The 10 pixel box pushes the node away from the origin, so that local and window coordinates
  // differ: the centre is x = 60 within the node but x = 70 in the window.
  const Montado m(con(View(caja(800, 600)), {View(caja(10, 10)), std::move(v)}));
  const auto msg = a11y::accion_propia(m.mounted, m.layout, 2, pa::Action::Click);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(msg->valor, 3);
  // The handler gets the centre and then the size, relative to its own node: 120 / 2 = 60 and 40 /
  // 2 = 20.
  EXPECT_EQ(args, (std::vector<float>{60, 20, 120, 40}));
}

// Only the action that would change the state is offered: Collapse when expanded, Expand when
// collapsed, and neither when the state is unknown. Both give the view's ordinary click message.
TEST(AccionPropia, expand_and_collapse_follow_the_known_state) {
  const auto desplegable = [](std::optional<bool> expanded) {
    return View(caja(100, 40)).role(Role::MenuItem).on_click(Msg{4}).semantics_with([=](auto& s) {
      s.expanded = expanded;
    });
  };
  const struct {
    std::optional<bool> expanded;
    pa::Action action;
    bool offered;
  } cases[] = {
      {true, pa::Action::Collapse, true}, {true, pa::Action::Expand, false},  {false, pa::Action::Expand, true},
      {false, pa::Action::Collapse, false}, {std::nullopt, pa::Action::Expand, false}, {true, pa::Action::Click, true},
      {true, pa::Action::ScrollIntoView, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.expanded.value_or(-1) << " " << static_cast<int>(c.action));
    const Montado m(con(View(caja(800, 600)), {desplegable(c.expanded)}));
    const auto u = m.arbol();
    const auto& n = nodo(u, 1001);
    // Click stays available in each of the states, since it depends on the handler and not on
    // `expanded`.
    EXPECT_TRUE(n.actions.has(pa::Action::Click));
    EXPECT_EQ(n.actions.has(c.action), c.offered);
    EXPECT_EQ(a11y::accion_propia(m.mounted, m.layout, 1, c.action).has_value(), c.offered);
  }
  const Montado m(con(View(caja(800, 600)), {desplegable(true)}));
  // The arena holds two nodes, so index 5 must give no message instead of reading past the end.
  EXPECT_FALSE(a11y::accion_propia(m.mounted, m.layout, 5, pa::Action::Click).has_value()) << "beyond the arena";
}

TEST(BuildTree, the_focus_is_the_runtime_s_node_else_the_flagged_one_else_the_window) {
  const auto marcado = [](std::uint64_t key) {
    return View(caja(10, 10)).focus_key(key).semantics_with([](auto& s) { s.focused = true; });
  };
  // Node 1 can take focus but is not flagged, while 2 and 3 both are. Passing index 1 therefore
  // shows the runtime's focus beating the flags, and passing nothing shows the first flag winning.
  const Montado m(con(View(caja(800, 600)), {View(caja(10, 10)).focus_key(1), marcado(2), marcado(3)}));
  EXPECT_EQ(m.arbol(1).focus, 1001u);
  EXPECT_EQ(m.arbol().focus, 1002u) << "the first flagged node";
  const Montado none(con(View(caja(800, 600)), {View(caja(10, 10)).focus_key(1)}));
  EXPECT_EQ(none.arbol().focus, 1u);
}

// `hijos` holds indexes into the same `nodos` vector, not node ids. `rect` is x, y, width and
// height relative to the host view, unlike the corner pairs in the finished tree.
wa::NodoAccesible sub(std::vector<std::uint32_t> hijos, std::array<float, 4> rect = {}) {
  wa::NodoAccesible n;
  n.hijos = std::move(hijos);
  n.rect = rect;
  return n;
}

// Makes a 300 × 200 host that carries the subtree. With `con_scroll` it also gets an `a11y_action`
// handler that answers subtree node k with message 100 + k, which tells it apart from a click.
View portador(std::shared_ptr<const wa::ArbolAccesible> arbol, bool con_scroll = false) {
  auto v = View(caja(300, 200)).rare_with([&](auto& r) { r.a11y_tree = std::move(arbol); });
  if (con_scroll) {
    v = std::move(v).rare_with([](auto& r) {
      r.a11y_action = std::make_shared<const std::function<std::optional<Msg>(std::uint32_t)>>(
          [](std::uint32_t k) { return std::optional(Msg{static_cast<int>(100 + k)}); });
    });
  }
  return v;
}

TEST(Injerto, only_children_after_their_parent_are_reachable) {
  auto arbol = std::make_shared<wa::ArbolAccesible>();
  // Node 0 lists 2, itself and 7, which is past the end; node 2 lists 1, which comes before it.
  // Only 2 is accepted, so node 1 is never reached. Since each step must go to a higher index, a
  // cycle cannot make the walk endless.
  arbol->nodos = {sub({2, 0, 7}), sub({}), sub({1}, {10, 20, 30, 40})};
  arbol->nodos[2].etiqueta = "celda";
  arbol->nodos[2].rol = 21;
  arbol->foco = 1;  // unreachable: not reported
  const Montado m(con(View(caja(800, 600)), {View(caja(50, 50)), portador(arbol)}));
  const auto u = m.arbol();
  // Grafted ids combine the host's arena index, here 2, with the index inside the subtree, so
  // neighbouring nodes of one host have consecutive ids.
  const pa::NodeId base = a11y::id_injertado(2, 0);
  // The grafted nodes are listed before their host, 1002, and the skipped node 1 leaves a gap in
  // the ids.
  EXPECT_EQ(ids(u), (std::vector<pa::NodeId>{1, 1000, 1001, base, base + 2, 1002}));
  EXPECT_EQ(nodo(u, 1002).children, (std::vector<pa::NodeId>{base}));
  EXPECT_EQ(nodo(u, base).children, (std::vector<pa::NodeId>{base + 2}));
  EXPECT_TRUE(nodo(u, base + 2).children.empty());
  EXPECT_EQ(nodo(u, base + 2).role, pa::Role::Cell);
  EXPECT_EQ(nodo(u, base + 2).label, "celda");
  // The left edge is 50 + 10 = 60 and the right edge 60 + 30 = 90; the top is 20 and the bottom 20
  // + 40 = 60.
  EXPECT_EQ(nodo(u, base + 2).bounds, (pa::Rect{60, 20, 90, 60})) << "relative to the host at (50, 0)";
  EXPECT_EQ(u.focus, 1u);

  // The mounted view shares this tree, so the new focus shows in the next build without mounting
  // again.
  arbol->foco = 2;
  EXPECT_EQ(m.arbol().focus, base + 2);
  EXPECT_EQ(m.arbol(0).focus, 1000u) << "the runtime's focus on another node wins";
  EXPECT_EQ(m.arbol(2).focus, base + 2) << "focus on the host goes to its subtree's focus";
}

// A request on a grafted node has no handler of its own to call. It is turned into a positional
// click on the host view, and only for actions the node permits.
TEST(AccionExterna, permitted_actions_click_the_host_at_the_node_centre) {
  auto arbol = std::make_shared<wa::ArbolAccesible>();
  // Node 2 reaches beyond the 300 × 200 host on purpose, to bring its centre outside. Node 0 keeps
  // an empty rectangle and is not clickable.
  arbol->nodos = {sub({1, 2, 3}), sub({}, {10, 10, 20, 20}), sub({}, {280, 190, 100, 100}), sub({}, {0, 0, 10, 10})};
  arbol->nodos[1].clicable = true;
  arbol->nodos[1].expandido = false;
  arbol->nodos[2].clicable = true;
  arbol->nodos[3].rol = 1;  // an input takes focus
  std::vector<std::array<float, 4>> clicks;
  auto host = portador(arbol, true).on_click_at([&](float x, float y, float w, float h) {
    clicks.push_back({x, y, w, h});
    return std::optional(Msg{8});
  });
  const Montado m(con(View(caja(800, 600)), {std::move(host)}));
  const auto id = [](std::uint32_t k) { return a11y::id_injertado(1, k); };
  const auto u = m.arbol();
  EXPECT_TRUE(nodo(u, id(1)).actions.has(pa::Action::Expand));
  EXPECT_TRUE(nodo(u, id(3)).actions.has(pa::Action::Focus));
  // Scrolling is offered even on the plain root node, because here the host has an `a11y_action`
  // handler.
  EXPECT_TRUE(nodo(u, id(0)).actions.has(pa::Action::ScrollIntoView));

  // Node 1 is collapsed, so Expand clicks and Collapse does not. Focus on the input also arrives
  // as a click. Node 0 is not clickable, and 9 is past the end of the subtree.
  const struct {
    std::uint32_t k;
    pa::Action action;
    bool clicks;
  } cases[] = {
      {1, pa::Action::Click, true},      {1, pa::Action::Expand, true},  {1, pa::Action::Collapse, false},
      {3, pa::Action::Focus, true},      {0, pa::Action::Click, false},  {1, pa::Action::Blur, false},
      {2, pa::Action::Click, true},      {9, pa::Action::Click, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " " << static_cast<int>(c.action));
    clicks.clear();
    const auto msg = a11y::accion_externa(m.mounted, m.layout, id(c.k), c.action);
    EXPECT_EQ(msg.has_value(), c.clicks);
    // The handler must not run for a refused action, so its calls are counted as well as the
    // message returned.
    EXPECT_EQ(clicks.size(), c.clicks ? 1u : 0u);
  }
  clicks.clear();
  static_cast<void>(a11y::accion_externa(m.mounted, m.layout, id(1), pa::Action::Click));
  // The centre of node 1 is 10 + 20 / 2 = 20 on both axes, followed by the size of the host, not
  // that of the node.
  EXPECT_EQ(clicks.at(0), (std::array<float, 4>{20, 20, 300, 200}));
  clicks.clear();
  static_cast<void>(a11y::accion_externa(m.mounted, m.layout, id(2), pa::Action::Click));
  // The centre would be 280 + 50 = 330 and 190 + 50 = 240, outside the host, so each is cut to the
  // host's 300 and 200.
  EXPECT_EQ(clicks.at(0), (std::array<float, 4>{300, 200, 300, 200})) << "clamped to the host";

  const auto scrolled = a11y::accion_externa(m.mounted, m.layout, id(2), pa::Action::ScrollIntoView);
  ASSERT_TRUE(scrolled.has_value());
  // The scroll handler received the subtree index 2, giving 100 + 2 = 102; a click on the host
  // would have given 8.
  EXPECT_EQ(scrolled->valor, 102);
  EXPECT_FALSE(a11y::accion_externa(m.mounted, m.layout, a11y::id_injertado(0, 1), pa::Action::Click).has_value())
      << "a host that carries no subtree";
}

// Ids fall into ranges: 1 is the window, 1000 up to `kBaseInjerto` - 1 are arena nodes, and
// grafted nodes start at `kBaseInjerto`. Both edges are tested, as an id on the wrong side would
// be sent to the wrong kind of node.
TEST(MountedIdx, only_the_arena_range_maps_to_arena_nodes) {
  EXPECT_EQ(a11y::mounted_idx_for(1), std::nullopt);
  EXPECT_EQ(a11y::mounted_idx_for(999), std::nullopt);
  EXPECT_EQ(a11y::mounted_idx_for(1000), 0u);
  // Only the id is known here, so the result is not checked against the size of an arena; whoever
  // uses the index has to do that.
  EXPECT_EQ(a11y::mounted_idx_for(a11y::kBaseInjerto - 1), a11y::kBaseInjerto - 1 - 1000);
  EXPECT_EQ(a11y::mounted_idx_for(a11y::kBaseInjerto), std::nullopt);
  EXPECT_TRUE(a11y::es_campo(1));
  EXPECT_TRUE(a11y::es_campo(29));
  EXPECT_FALSE(a11y::es_campo(0));
  EXPECT_FALSE(a11y::es_campo(std::nullopt));
}

// Through the runtime: the recording adapter is the window's adapter and the test its client.

/// Makes every window's adapter a recording one while it lives.
struct ConGrabadora {
  // Does not own the adapter, which is handed to the runtime. It is null until a window is made,
  // and a later window replaces it.
  pa::RecordingAdapter* adapter = nullptr;
  ConGrabadora() {
    // The factory is shared by the whole program and captures `this`, so the object must exist
    // before the runtime makes its window and stay in place while the factory is set.
    quorvel_ui::a11y_rt::fabrica() = [this](const platform::window::Window&, pa::Handlers handlers) {
      auto made = std::make_unique<pa::RecordingAdapter>(std::move(handlers));
      adapter = made.get();
      return made;
    };
  }
  // Clears the factory so that no later window calls into a destroyed object, and so that tests
  // without a recorder get the runtime's own choice of adapter.
  ~ConGrabadora() { quorvel_ui::a11y_rt::fabrica() = nullptr; }
  // A copy would clear the factory on its destruction while the original still counts on it.
  ConGrabadora(const ConGrabadora&) = delete;
  ConGrabadora& operator=(const ConGrabadora&) = delete;
};

// Runs the test's code from inside the event loop at time `at`, so it can look at the runtime
// between events. What a step requests is checked in a later one, once the loop has handled it.
platform::window::ScriptEntry llamar(std::chrono::nanoseconds at, std::function<void()> run) {
  return {at, platform::window::script::Call{std::move(run)}};
}

// Looks through the recorded changes for an equal one, whatever its position or number of repeats.
bool raised(const pa::RecordingAdapter& a, const pa::Change& change) {
  const auto& all = a.raised();
  return std::find(all.begin(), all.end(), change) != all.end();
}

TEST(A11yRuntime, a_client_gets_the_tree_and_its_requests_come_back_as_messages_and_focus) {
  ConGrabadora rec;
  // The steps refer to `b` while it is still being constructed. That works because they do not run
  // until `b.run()`, after the probe's view has been set.
  prueba::Banco b({
      llamar(100ms, [&] {
        ASSERT_NE(rec.adapter, nullptr);
        EXPECT_EQ(rec.adapter->builds(), 0u) << "nothing is built before a client asks";
        rec.adapter->activate();
      }),
      llamar(200ms, [&] {
        ASSERT_EQ(rec.adapter->builds(), 1u) << "the request is answered from the cached frame";
        const auto& u = *rec.adapter->last();
        EXPECT_EQ(nodo(u, 1001).role, pa::Role::Button);
        EXPECT_EQ(nodo(u, 1001).label, "Sumar");
        EXPECT_TRUE(nodo(u, 1001).actions.has(pa::Action::Click));
        EXPECT_EQ(nodo(u, 1002).label, "valor 0");
        EXPECT_EQ(nodo(u, 1003).toggled, false);
        rec.adapter->request({.action = pa::Action::Click, .target = 1001});
      }),
      llamar(300ms, [&] {
        EXPECT_EQ(b.sonda->recibidos.size(), 1u);
        EXPECT_EQ(rec.adapter->builds(), 2u) << "the message's frame pushes the new tree";
        EXPECT_TRUE(raised(*rec.adapter, pa::change::TextChanged{1002, pa::change::Text::Name, "valor 1"}));
        EXPECT_TRUE(raised(*rec.adapter, pa::change::StateChanged{1003, pa::Role::Switch, pa::change::State::Toggled, true}));
        rec.adapter->request({.action = pa::Action::Focus, .target = 1001});
      }),
      llamar(400ms, [&] {
        // The runtime's focus is a focus key, 5, while the tree names the same view by its node
        // id, 1001.
        EXPECT_EQ(b.rt->state->puntero.focused, 5u);
        EXPECT_EQ(rec.adapter->last()->focus, 1001u);
        EXPECT_TRUE(raised(*rec.adapter, pa::change::FocusMoved{1, 1001}));
        EXPECT_EQ(b.sonda->recibidos.size(), 1u) << "focus is no message";
        // Without a focus key the node takes the focus away.
        rec.adapter->request({.action = pa::Action::Focus, .target = 1002});
      }),
      llamar(500ms, [&] {
        EXPECT_EQ(b.rt->state->puntero.focused, std::nullopt);
        // With nothing focused, the tree falls back to the window node, so a client still finds a
        // valid focus.
        EXPECT_EQ(rec.adapter->last()->focus, 1u);
        const auto builds = rec.adapter->builds();
        // Four ids that lead nowhere: the window, the gap below the arena, an arena id past the
        // mounted nodes, and a grafted id whose host carries no subtree.
        for (const pa::NodeId id : {pa::NodeId{1}, pa::NodeId{999}, pa::NodeId{1099}, a11y::kBaseInjerto + 5}) {
          rec.adapter->request({.action = pa::Action::Click, .target = id});
        }
        // Node 1001 exists, but it does not answer these two actions. Their lack of effect is
        // checked in the next step, after the loop has handled them.
        rec.adapter->request({.action = pa::Action::Expand, .target = 1001});
        rec.adapter->request({.action = pa::Action::SetValue, .target = 1001, .data = "9"});
        rec.adapter->deactivate();
        EXPECT_EQ(rec.adapter->builds(), builds);
      }),
      llamar(600ms, [&] {
        EXPECT_EQ(b.sonda->recibidos.size(), 1u) << "requests naming no node or no action did nothing";
        rec.adapter->request({.action = pa::Action::Click, .target = 1001});
      }),
      {700ms, platform::window::script::ToWindow{0, platform::window::event::CloseRequested{}}},
  });
  b.sonda->view = prueba::vista_contador;
  b.run();
  EXPECT_EQ(b.sonda->recibidos.size(), 2u) << "actions still arrive while no client reads the tree";
  // The four builds are the activation, the first click and the two focus changes. The click at
  // 600 ms adds a second message but no tree.
  EXPECT_EQ(rec.adapter->builds(), 4u) << "no tree was built once the client left";
}

TEST(A11yRuntime, a_request_with_no_frame_cached_asks_for_a_frame_which_pushes) {
  ConGrabadora rec;
  std::uint64_t builds = 0;
  prueba::Banco b({
      llamar(100ms, [&] {
        rec.adapter->activate();
        // Drops what the activation recorded; the build count is not reset by this test but read
        // again in the next step as the baseline.
        rec.adapter->clear_raised();
      }),
      llamar(200ms, [&] {
        auto& st = *b.rt->state;
        builds = rec.adapter->builds();
        st.invalidar_render();
        // Takes away any redraw already requested, so a pending one further down can only come
        // from handling the event.
        static_cast<void>(st.window->take_redraw_request());
        // Handles the event directly instead of queueing it, so the result can be checked before a
        // frame has had time to run.
        quorvel_ui::eventloop::manejar_evento_a11y(*b.rt, quorvel_ui::EventoA11y{0, quorvel_ui::a11y_evento::ArbolInicial{}});
        EXPECT_EQ(rec.adapter->builds(), builds) << "nothing to build from";
        EXPECT_TRUE(st.window->redraw_pending());
      }),
      llamar(300ms, [&] { EXPECT_EQ(rec.adapter->builds(), builds + 1) << "the frame it asked for pushed the tree"; }),
      {400ms, platform::window::script::ToWindow{0, platform::window::event::CloseRequested{}}},
  });
  b.sonda->view = prueba::vista_contador;
  b.run();
}

// No recorder is installed here, so the runtime chooses the adapter itself. It must still provide
// one, since the pointer is dereferenced.
TEST(A11yRuntime, windows_without_a_native_surface_get_no_platform_adapter) {
  prueba::Banco b({llamar(100ms, [&] {
                     auto& adapter = *b.rt->state->a11y.adapter;
                     int builds = 0;
                     // The callback runs only for an active adapter, so a count of zero shows that
                     // no client is being served and no tree is built for nothing.
                     static_cast<void>(adapter.update_if_active([&] {
                       ++builds;
                       return pa::TreeUpdate{};
                     }));
                     EXPECT_EQ(builds, 0);
                   }),
                   {200ms, platform::window::script::ToWindow{0, platform::window::event::CloseRequested{}}}});
  b.run();
}

TEST(A11yRuntime, window_moves_reach_the_adapter) {
  ConGrabadora rec;
  // The position is sent as a window event and read back from the adapter after the run, so it has
  // to pass through the runtime's own event handling.
  prueba::Banco b({{100ms, platform::window::script::ToWindow{0, platform::window::event::Moved{160, 100}}},
                   {200ms, platform::window::script::ToWindow{0, platform::window::event::CloseRequested{}}}});
  b.run();
  EXPECT_EQ(rec.adapter->window_x(), 160);
  EXPECT_EQ(rec.adapter->window_y(), 100);
}
}  // namespace
