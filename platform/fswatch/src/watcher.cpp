/*
 * Turns the kernel's inotify records into events and runs the handler on one reader thread.
 * `create` opens the inotify descriptor and an eventfd before it starts the thread. `watch` runs
 * on the caller's thread and stores each directory under its watch descriptor; `dispatch` looks it
 * up under the same mutex to rebuild full paths. Destruction signals the eventfd, joins the reader
 * and only then closes both descriptors.
 */
#include "platform/fswatch/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/diag/thread_name.hpp"

namespace platform::fswatch {
namespace fs = std::filesystem;

namespace {
WatchError os_error(const char* what) {
  // Saved first, because building the string may itself change errno.
  const int err = errno;
  return WatchError{std::string(what) + ": " + std::strerror(err), err};
}

// IN_ONLYDIR makes adding a watch on anything but a directory fail.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A rename inside one directory gives two Modify events, one under the old name and one under the
// new. The first match wins.
EventKind kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return EventKind::Create;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return EventKind::Modify;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return EventKind::Remove;
  if (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN | IN_ACCESS)) return EventKind::Access;
  return EventKind::Other;
}
}  // namespace

struct Watcher::Impl {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  std::mutex mutex;
  std::map<int, fs::path> dirs;  // watch descriptor -> directory; guarded by mutex
  std::thread reader;

  ~Impl() {
    // Not joinable when `create` failed before starting the thread. Must not run on the reader
    // itself, which cannot join itself.
    if (reader.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto n = ::write(stop_fd, &one, sizeof one);
      reader.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void run() {
    platform::diag::set_thread_name("fswatch");
    alignas(inotify_event) char buf[8192];
    while (true) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        handler(std::unexpected(os_error("poll")));
        return;
      }
      // Checked before reading, so a stop wins over events still queued; those are not delivered.
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        handler(std::unexpected(os_error("read")));
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        // Records vary in size: a 16-byte header with `len` 16 moves `off` by 32. `len` counts the
        // name's null padding.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        dispatch(*ev);
      }
    }
  }

  void dispatch(const inotify_event& ev) {
    // Must precede the lookup: an overflow record carries descriptor -1, which is never in `dirs`.
    if (ev.mask & IN_Q_OVERFLOW) {
      handler(Event{EventKind::Modify, {}, true});
      return;
    }
    fs::path dir;
    {
      std::lock_guard lock(mutex);
      const auto it = dirs.find(ev.wd);
      if (it == dirs.end()) return;
      dir = it->second;
      if (ev.mask & IN_IGNORED) dirs.erase(it);  // the directory is gone: its watch has ended
    }
    Event event{kind_of(ev.mask), {}, false};
    event.paths.push_back(ev.len > 0 ? dir / std::string(ev.name) : dir);
    // Called with the mutex released, so the handler may itself call `watch`.
    handler(event);
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Watcher::~Watcher() = default;

std::expected<std::unique_ptr<Watcher>, WatchError> Watcher::create(Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return std::unexpected(os_error("inotify_init1"));
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return std::unexpected(os_error("eventfd"));
  try {
    impl->reader = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(WatchError{std::string("thread: ") + e.what(), e.code().value()});
  }
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

std::expected<void, WatchError> Watcher::watch(const fs::path& dir) {
  // Held across the system call, so the reader cannot look up the new descriptor before its path
  // is stored.
  std::lock_guard lock(impl_->mutex);
  const int wd = ::inotify_add_watch(impl_->inotify_fd, dir.c_str(), kMask);
  if (wd < 0) return std::unexpected(os_error("inotify_add_watch"));
  impl_->dirs[wd] = dir;
  return {};
}
}  // namespace platform::fswatch
