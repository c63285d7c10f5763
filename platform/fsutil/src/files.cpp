/*
 * Reads, replaces, appends to and renames files through POSIX calls, returning failures as error
 * codes. Opening checks the file type on the descriptor it holds, and reading builds on that
 * check. Replacing and moving aside first resolve links on the last component, then work in the
 * directory of the real target, so a link stays in place. Appending refuses a link instead.
 * Descriptors are held by small owners, so an early return closes them.
 */
#include "platform/fsutil/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace platform::fsutil {
namespace fs = std::filesystem;

namespace {
std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "fsutil"; }
  std::string message(int code) const override {
    switch (static_cast<Errc>(code)) {
      case Errc::NotRegularFile:
        return "not a regular file";
      case Errc::TooLarge:
        return "file larger than the read limit";
      case Errc::NotOwnFile:
        return "file of another user";
    }
    return "unknown fsutil error";
  }
};

// Symbolic links the kernel follows in one path lookup.
constexpr int kMaxLinks = 40;
// Numbered siblings tried before giving up on a free name.
constexpr int kMaxAsideAttempts = 100;

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char text[32] = "00000000-000000";
  if (::localtime_r(&now, &tm) != nullptr) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// Renames without replacing: EEXIST when `to` exists.
int rename_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // File systems without the flag: a hard link fails on an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}
}  // namespace

const std::error_category& category() {
  // Error codes compare categories by address, so all must share this one instance.
  static const Category c;
  return c;
}

std::error_code make_error_code(Errc e) { return {static_cast<int>(e), category()}; }

// The source is left with -1, so only the new owner closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RegularFile, std::error_code> open_regular(const fs::path& path, std::uint64_t max_bytes) {
  // Without O_NONBLOCK opening a named pipe waits for a writer; O_NOCTTY keeps a terminal from
  // becoming ours. Neither changes how a regular file reads.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  // Asks about the open descriptor, so the answers hold for this file even if the path is renamed
  // meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(Errc::NotRegularFile));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return std::unexpected(make_error_code(Errc::TooLarge));
  // Ownership passes on only after the last check; the earlier returns let fd close the file.
  return RegularFile(fd.release(), size);
}

std::expected<std::string, std::error_code> read_file(const fs::path& path, std::size_t max_bytes) {
  auto file = open_regular(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  std::string out;
  // The size is only a hint for memory: the loop below reads to end of file, whatever was
  // reported.
  out.reserve(static_cast<std::size_t>(file->size()));
  char buf[65536];
  while (true) {
    // One byte past the limit is enough to know the file outgrew it.
    const std::size_t room = max_bytes - std::min(max_bytes, out.size()) + 1;
    // With a limit of 16 and 16 bytes read, room is 1: end of file then returns the content, while
    // a 17th byte exceeds the limit.
    const ssize_t n = ::read(file->fd(), buf, std::min(sizeof buf, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return std::unexpected(make_error_code(Errc::TooLarge));
  }
}

std::expected<fs::path, std::error_code> follow_links(const fs::path& path) {
  fs::path at = path;
  // Up to 41 paths are looked at: 40 links and the name they lead to. A loop of links runs out of
  // hops and becomes ELOOP.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // A missing name is a valid answer, which lets a caller create the target of a dangling
      // link.
      if (errno == ENOENT) return at;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return std::unexpected(ec);
    // A relative target counts from the link's own directory: home/a pointing to ../b becomes
    // home/../b.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return std::unexpected(std::error_code(ELOOP, std::system_category()));
}

std::expected<void, std::error_code> write_atomically(const fs::path& link, std::string_view bytes,
                                                      mode_t mode) {
  const auto followed = follow_links(link);
  if (!followed) return std::unexpected(followed.error());
  const fs::path& path = *followed;
  // A bare file name has no parent, and an empty string could not be opened as a directory below.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (dir / (path.filename().string() + ".tmp.XXXXXX")).string();
  // mkostemp writes the chosen name over the six X characters, so it needs a writable, terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  // The error arrives as an argument, read from errno before unlink can overwrite it.
  const auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    ::unlink(name.data());
    return std::unexpected(error);
  };
  // mkostemp creates the file with 0600; fchmod sets the exact mode, unaffected by the umask.
  if (::fchmod(fd.get(), mode) != 0) return fail(last_error());
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  // Content must reach the disk before the rename, or a crash could leave the new name on
  // incomplete data.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  // Released first so that the destructor does not close the number a second time, even when close
  // fails.
  if (::close(fd.release()) != 0) return fail(last_error());
  if (::rename(name.data(), path.c_str()) != 0) return fail(last_error());
  // The rename itself is made durable with the directory; a failure here loses nothing already visible.
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

std::expected<void, std::error_code> append_to_own_file(const fs::path& path, std::string_view bytes) {
  // O_NONBLOCK: a named pipe without a reader fails at once instead of waiting for one.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               0600));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(Errc::NotRegularFile));
  // Checked before the first byte is written, so a refused file keeps its content.
  if (st.st_uid != ::geteuid()) return std::unexpected(make_error_code(Errc::NotOwnFile));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<fs::path, std::error_code> move_aside(const fs::path& link, std::string_view label) {
  const auto followed = follow_links(link);
  if (!followed) return std::unexpected(followed.error());
  const fs::path& path = *followed;
  const std::string base = path.filename().string() + "." + std::string(label) + "-" + local_stamp();
  // Tries base, then base-2 up to base-100; only a name already taken moves on to the next.
  for (int n = 1; n <= kMaxAsideAttempts; ++n) {
    const fs::path aside = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    const int err = rename_new(path, aside);
    if (err == 0) return aside;
    if (err != EEXIST) return std::unexpected(std::error_code(err, std::system_category()));
  }
  return std::unexpected(std::error_code(EEXIST, std::system_category()));
}
}  // namespace platform::fsutil
