/*
 * Shows images in an X11 window from memory shared with the server, over an xcb connection of its
 * own. An instance exists only once the server, the extension and the window's pixel layout have
 * passed the checks in open; attach then makes segments, put draws from one, and wait_done tells
 * when the server has finished with it. Events and errors alike go through handle, which keeps the
 * cached size, names the segment whose put ended and sets gone_. That flag is not cleared again,
 * and once it is set attach, put and sync send nothing more.
 */
#include "x11_shm.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <unordered_map>

namespace platform::gpu::detail::vulkan {
namespace {
// Owns a reply that xcb allocated with malloc, hence free rather than delete. A failed request
// gives null, which callers test through the bool conversion.
template <typename T>
struct Reply {
  T* value = nullptr;
  explicit Reply(T* reply) : value(reply) {}
  ~Reply() { std::free(value); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

// Looks at this end of the socket: a server reached over TCP fails the test even when it runs on
// the same machine.
bool local(xcb_connection_t* c) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

/// Whether pixels of `visual` at `depth` are 32-bit little-endian words holding 0x00RRGGBB (Xvfb's
/// default visual is DirectColor, with the same layout).
bool bgrx(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  // Stays false when the server lists no format for `depth`. Depth 24 may be stored in 24 or in 32
  // bits per pixel, and only the latter passes.
  bool words = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == depth) words = f.data->bits_per_pixel == 32;
  }
  if (!words) return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s)) {
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        const bool direct =
            v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
        // With these masks and little-endian words, the pixel 0x00112233 lies in memory as the
        // bytes 33 22 11 00, which is blue first.
        return d.data->depth == depth && direct &&
               v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
      }
    }
  }
  return false;
}
}  // namespace

struct X11Shm::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  std::uint8_t depth = 0;
  // Extension events are numbered at run time, so handle compares against this base.
  std::uint8_t first_event = 0;
  std::uint8_t major_opcode = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> puts;  // segment → sequence of its last put
  // Also runs on the early returns of open, so a refused window leaves no connection behind.
  ~Connection() { xcb_disconnect(c); }
};

// Takes only the display's name from Xlib and connects a second time, so `display` must be a live
// Display*. The replies below are waited for one after another.
std::unique_ptr<X11Shm> X11Shm::open(void* display, std::uint64_t window) {
  auto connection = std::make_unique<Connection>();
  connection->c = xcb_connect(DisplayString(static_cast<Display*>(display)), nullptr);
  auto* c = connection->c;
  if (xcb_connection_has_error(c) != 0 || !local(c)) return nullptr;
  const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (shm == nullptr || !shm->present) return nullptr;
  connection->first_event = shm->first_event;
  connection->major_opcode = shm->major_opcode;
  connection->window = static_cast<xcb_window_t>(window);
  const Reply version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
  const Reply attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, connection->window), nullptr));
  const Reply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection->window), nullptr));
  if (!version || !attributes || !geometry) return nullptr;

  if (!bgrx(xcb_get_setup(c), attributes->visual, geometry->depth)) return nullptr;
  connection->depth = geometry->depth;
  // Size changes and the window's end come to this connection too.
  const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Event masks are kept per client, so this leaves the selection made by the window layer's
  // connection alone.
  xcb_change_window_attributes(c, connection->window, XCB_CW_EVENT_MASK, &events);
  connection->gc = xcb_generate_id(c);
  // Off, so that drawing with this context queues no exposure events.
  const std::uint32_t exposures = 0;
  xcb_create_gc(c, connection->gc, connection->window, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
  xcb_flush(c);
  std::unique_ptr<X11Shm> made(new X11Shm(std::move(connection)));
  made->width_ = geometry->width;
  made->height_ = geometry->height;
  return made;
}

X11Shm::X11Shm(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

// The context is freed while the connection still stands; the member's own destructor disconnects
// afterwards.
X11Shm::~X11Shm() {
  if (!gone_) {
    xcb_free_gc(connection_->c, connection_->gc);
    xcb_flush(connection_->c);
  }
}

std::optional<X11Shm::Segment> X11Shm::attach(std::size_t size, std::size_t alignment) {
  if (gone_ || alignment == 0) return std::nullopt;
  // Rounds up to whole multiples: 5000 bytes at an alignment of 4096 become 2 * 4096 = 8192.
  size = (size + alignment - 1) / alignment * alignment;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return std::nullopt;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    // System V segments outlive the process unless removed, so each failure path has to mark the
    // id.
    shmctl(id, IPC_RMID, nullptr);
    return std::nullopt;
  }
  auto* c = connection_->c;
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  // The check waits for the server's answer. Without that wait, the removal below could come
  // before the server has attached.
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
  // Both sides are attached (or the server refused): the segment goes once both let go of it.
  shmctl(id, IPC_RMID, nullptr);
  // The system chose the address, so a wish for more than its own alignment can only be checked
  // afterwards.
  const bool aligned = reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
  if (error != nullptr || !aligned) {
    // A refused attach left nothing on the server to detach.
    if (error == nullptr) xcb_shm_detach(c, seg);
    std::free(error);
    shmdt(address);
    return std::nullopt;
  }
  return Segment{{static_cast<std::byte*>(address), size}, seg};
}

// The server's half is only queued here, while the local mapping ends at once: `segment.bytes`
// must not be touched afterwards.
void X11Shm::detach(const Segment& segment) {
  if (!gone_) xcb_shm_detach(connection_->c, segment.id);
  connection_->puts.erase(segment.id);
  shmdt(segment.bytes.data());
}

void X11Shm::sync() {
  if (gone_) return;
  auto* c = connection_->c;
  // The focus itself is of no interest. The server handles a connection's requests in order, so
  // any reply proves that the earlier ones are done.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool X11Shm::put(const Segment& segment, std::uint32_t width, std::uint32_t height) {
  if (gone_) return false;
  auto* c = connection_->c;
  const auto w = static_cast<std::uint16_t>(width);
  const auto h = static_cast<std::uint16_t>(height);
  // The 1 before the segment id asks for a completion event, without which wait_done would see
  // only failures.
  const auto cookie = xcb_shm_put_image(c, connection_->window, connection_->gc, w, h, 0, 0, w, h, 0, 0,
                                        connection_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment.id, 0);
  // Replaces the sequence of an earlier put, so an error is matched to the segment's latest put
  // only.
  connection_->puts[segment.id] = cookie.sequence;
  if (xcb_flush(c) <= 0) gone_ = true;
  return !gone_;
}

void X11Shm::handle(const void* event, std::optional<std::uint32_t>& done) {
  const auto* generic = static_cast<const xcb_generic_event_t*>(event);
  // The top bit marks events sent by another client and is not part of the type. Type 0 is an
  // error, not an event.
  const auto type = generic->response_type & 0x7f;
  if (type == 0) {
    const auto* error = static_cast<const xcb_generic_error_t*>(event);
    // A failed put brings no completion event; its sequence number leads back to the segment, so a
    // waiter need not run into its timeout.
    for (const auto& [segment, sequence] : connection_->puts) {
      if (sequence == error->full_sequence) done = segment;
    }
    if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) gone_ = true;
  } else if (type == connection_->first_event + XCB_SHM_COMPLETION) {
    done = static_cast<const xcb_shm_completion_event_t*>(event)->shmseg;
  } else if (type == XCB_CONFIGURE_NOTIFY) {
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(event);
    if (configure->window == connection_->window) {
      width_ = configure->width;
      height_ = configure->height;
    }
  } else if (type == XCB_DESTROY_NOTIFY) {
    gone_ = true;
  }
}

// Completions met here are dropped, so a wait_done that starts later cannot see them.
void X11Shm::poll() {
  while (auto* event = xcb_poll_for_event(connection_->c)) {
    std::optional<std::uint32_t> done;
    handle(event, done);
    std::free(event);
  }
  if (xcb_connection_has_error(connection_->c) != 0) gone_ = true;
}

void X11Shm::query_size() {
  auto* c = connection_->c;
  const Reply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->window), nullptr));
  // Handles the events already queued before the reply is stored, so that an older size among them
  // does not replace the newer one later.
  poll();
  if (!geometry) {
    gone_ = true;
    return;
  }
  width_ = geometry->width;
  height_ = geometry->height;
}

bool X11Shm::wait_done(const Segment& segment, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool finished = false;
    // Empties the queue even after the wanted completion turned up, so size changes behind it are
    // applied before returning.
    while (auto* event = xcb_poll_for_event(connection_->c)) {
      std::optional<std::uint32_t> done;
      handle(event, done);
      std::free(event);
      finished = finished || done == segment.id;
    }
    // Tested before gone_: a put that failed because its window vanished still counts as ended,
    // and gone() tells the caller the rest.
    if (finished) return true;
    if (xcb_connection_has_error(connection_->c) != 0) gone_ = true;
    if (gone_) return false;
    // Worked out anew on each pass, since other events also end the wait. With 50 ms allowed and
    // an unrelated event after 20, at most 30 remain. A timeout of 0 drains the queue once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Sleeping is right only now that xcb's own queue is empty. The result is not needed, as the
    // next pass looks at the queue and the clock again.
    pollfd waiting{.fd = xcb_get_file_descriptor(connection_->c), .events = POLLIN, .revents = 0};
    ::poll(&waiting, 1, static_cast<int>(left));
  }
}
}  // namespace platform::gpu::detail::vulkan
