#include "platform/window/video.hpp"

#include "sdl_cursors.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>

namespace platform::window {
namespace {
class SdlWindow final : public Window {
 public:
  SdlWindow(std::shared_ptr<Video> video, SDL_Window* window) : video_(std::move(video)), window_(window) {}
  ~SdlWindow() override { SDL_DestroyWindow(window_); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  std::uint32_t id() const override { return SDL_GetWindowID(window_); }
  void set_visible(bool visible) override {
    if (visible) {
      SDL_ShowWindow(window_);
    } else {
      SDL_HideWindow(window_);
    }
  }
  PhysicalSize inner_size_physical() const override {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(w < 0 ? 0 : w), static_cast<std::uint32_t>(h < 0 ? 0 : h)};
  }
  void request_inner_size(PhysicalSize size) override {
    SDL_SetWindowSize(window_, static_cast<int>(size.width), static_cast<int>(size.height));
  }
  std::pair<std::int32_t, std::int32_t> position() const override {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return {x, y};
  }
  double scale_factor() const override { return 1.0; }
  bool occluded() const override {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  }
  void focus() override { SDL_RaiseWindow(window_); }
  void set_minimised(bool minimised) override {
    if (minimised) {
      SDL_MinimizeWindow(window_);
    } else {
      SDL_RestoreWindow(window_);
    }
  }
  void set_fullscreen(bool fullscreen) override {
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void set_cursor(Cursor cursor) override {
    cursor_ = cursor;
    // The system cursor is global: change it only while the pointer or the focus is here.
    if (SDL_GetMouseFocus() == window_ || SDL_GetKeyboardFocus() == window_) video_->show_cursor(cursor);
  }
  std::vector<std::string> vulkan_instance_extensions() const override {
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, nullptr)) return {};
    std::vector<const char*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, names.data())) return {};
    return {names.begin(), names.begin() + count};
  }
  std::expected<std::uint64_t, std::string> create_vulkan_surface(void* vk_instance) const override {
    VkSurfaceKHR surface{};
    if (!SDL_Vulkan_CreateSurface(window_, static_cast<VkInstance>(vk_instance), &surface)) {
      return std::unexpected(std::string(SDL_GetError()));
    }
    return reinterpret_cast<std::uint64_t>(surface);
  }
  std::expected<X11Handles, std::string> x11_handles() const override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) return std::unexpected(std::string(SDL_GetError()));
    if (info.subsystem != SDL_SYSWM_X11) return std::unexpected(std::string("not an X11 window"));
    return X11Handles{.display = info.info.x11.display, .window = info.info.x11.window};
  }

 private:
  std::shared_ptr<Video> video_;  // keeps SDL's video subsystem up while the window lives
  SDL_Window* window_;
};
}  // namespace

std::expected<std::shared_ptr<Video>, std::string> Video::open() {
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "quorvel");
  // A press read within moments of the window's gain of the focus is the user's own: a busy loop
  // reads both at once however far apart they came, and dropping it loses a stroke or a click.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // X11 only: without a display, fail rather than fall back to a window system with no surfaces.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  return std::shared_ptr<Video>(new Video());
}

Video::Video() : cursors_(std::make_unique<Cursors>()) {}

Video::~Video() {
  cursors_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::expected<std::shared_ptr<Window>, std::string> Video::create_window(const WindowAttributes& attributes) {
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  const auto make = [&](Uint32 extra) {
    return SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            static_cast<int>(attributes.width), static_cast<int>(attributes.height),
                            flags | extra);
  };
  // Without a Vulkan driver SDL refuses Vulkan windows; a plain window still opens, and making a GPU
  // surface for it then fails with the GPU layer's own error.
  SDL_Window* window = make(SDL_WINDOW_VULKAN);
  if (window == nullptr) window = make(0);
  if (window == nullptr) return std::unexpected(std::string(SDL_GetError()));
  if (attributes.visible) SDL_ShowWindow(window);
  return std::make_shared<SdlWindow>(shared_from_this(), window);
}

void Video::pump() { SDL_PumpEvents(); }
}  // namespace platform::window
