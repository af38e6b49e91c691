#include "app/window.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/artwork.hpp"
#include "app/cursors.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/gl_toolkit.hpp"
#include "app/paint_callback.hpp"
#include "app/main_window.hpp"
#include "app/native_window.hpp"
#include "app/pack_properties.hpp"
#include "app/window_commands.hpp"
#include "app/widget_log_file.hpp"
#include "app/window_screenshot.hpp"
#include "platform/file_dialog.hpp"
#include "platform/shell_open.hpp"
#include "core/image_decode.hpp"
#include "core/panic_notice.hpp"
#include "launcher/account_skin.hpp"
#include "core/preview_skin.hpp"
#include "launcher/launcher_app.hpp"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kelvoran::ui {
namespace {

std::string& last_glfw_error() {
  static std::string e;
  return e;
}

void on_glfw_error(int code, const char* text) {
  last_glfw_error() = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

std::string glfw_failure(const char* what) {
  std::string e = last_glfw_error();
  return e.empty() ? std::string(what) : std::string(what) + " (" + e + ")";
}

// The logo as the window's icon; a logo that does not decode ends the start
// a moment later, when the artwork textures are made.
void set_window_icon(GLFWwindow* window, const ArtworkDecode::Result& logo) {
  if (!logo) return;
  RgbaImage icon = window_icon_from(*logo);
  GLFWimage image{static_cast<int>(icon.width), static_cast<int>(icon.height), icon.pixels.data()};
  glfwSetWindowIcon(window, 1, &image);
}

// The central panel: one borderless window over the whole native window,
// without margins, filled with the palette's deepest background.
void central_panel_contents(LauncherApp& app, FrameServices& services) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ThemePalette& p = current_palette();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(p.extreme_bg));
  ImGui::Begin("##main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  draw_main_window(app, services, Rect{vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)}, p.accent);
  ImGui::End();
}

bool& window_damaged() {
  static bool damaged = true;
  return damaged;
}

struct GlfwSession {
  ~GlfwSession() { glfwTerminate(); }
};

}  // namespace

std::expected<void, std::string> run_launcher_window(const std::vector<std::string>& args, const WindowHooks& hooks) {
  // The font atlas is rasterised while the window and its GL context are made
  // (both take a noticeable part of the start with software GL).
  // The embedded pictures decode on their own threads meanwhile.
  ArtworkDecode artwork;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  struct ImGuiSession {
    ~ImGuiSession() { ImGui::DestroyContext(); }
  } imgui_session;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the toolkit is remembered between runs
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  std::thread font_builder([&io] {
    register_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  });
  struct Joiner {
    std::thread& t;
    ~Joiner() {
      if (t.joinable()) t.join();
    }
  } join_fonts{font_builder};

  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return std::unexpected(glfw_failure("cannot initialise the windowing system"));
  GlfwSession glfw;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, nullptr, nullptr);
  if (!window) return std::unexpected(glfw_failure("cannot create the window with an OpenGL 3.3 core context"));
  glfwSetWindowSizeLimits(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, GLFW_DONT_CARE, GLFW_DONT_CARE);
  set_window_icon(window, artwork.picture(0));
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { window_damaged() = true; });

  font_builder.join();
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330");
  GlToolkit toolkit(window);
  set_paint_textures(&toolkit.textures());
  std::optional<Cursors> cursors(std::in_place, window);
  StartupHooks startup;
  startup.background_artwork = [&artwork](LauncherApp& a, ToolkitContext& ctx) {
    load_background_artwork(a, ctx, artwork);
  };
  startup.artwork_textures = [&artwork](LauncherApp& a, ToolkitContext& ctx) {
    load_artwork_textures(a, ctx, artwork);
  };
  // A preview skin that fails to load is left out without a word.
  startup.preview_skin = [](LauncherApp& a, ToolkitContext& ctx) {
    if (auto skin = load_preview_skin(ctx, preview_skin_path())) a.preview_skin = std::move(*skin);
  };
  startup.skin_view = [](LauncherApp& a, ToolkitContext&) { reset_account_skin_view(a); };
  startup.cached_account_skin = [](LauncherApp& a, ToolkitContext& ctx) { load_cached_account_skin(a, ctx); };
  auto app = std::make_unique<LauncherApp>(toolkit, args, startup);
  if (hooks.started) hooks.started(*app, toolkit.textures());
  app->set_wakeup([] { glfwPostEmptyEvent(); });
  GlfwWindowCommands window_commands(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  // The file dialog is owned by the launcher's window, so it cannot fall behind it.
  platform::system_file_dialog().owner = native_window_handle(window);
  FrameServices services{.window = window_commands,
                         .shell = platform::system_shell_opener(),
                         .toolkit = &toolkit,
                         .wake = [] { glfwPostEmptyEvent(); },
                         .dialog = &platform::system_file_dialog()};

  std::optional<WidgetLogFile> widget_log_file = WidgetLogFile::from_environment();
  bool first = true;
  bool shown = false;
  // An idle launcher still runs its frame logic every 200 ms, but repaints and
  // swaps only when the frame's fingerprint changes (software GL and a virtual
  // X server make every repaint cost a full copy).
  std::optional<std::uint64_t> painted;
  for (int frame = 0;; ++frame) {
    // Sleep until input, an app event or the requested repaint time.
    double wait = toolkit.take_wait_seconds();
    if (first || wait <= 0.0)
      glfwPollEvents();
    else
      glfwWaitEventsTimeout(wait);
    first = false;
    if (glfwWindowShouldClose(window)) break;
    // A move from the title bar or a resize from the edges follows the pointer frame by frame.
    if (window_commands.track()) toolkit.request_repaint();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ui_memory().set_window_focused(glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
    app->begin_frame(toolkit);
    apply_theme(app->settings.theme_preset, app->settings.theme_color, app->settings.show_tooltips);
    central_panel_contents(*app, services);
    const ThemePalette& palette = current_palette();
    show_pack_properties_window(*app, services, palette.accent, palette.panel);
    if (hooks.draw) hooks.draw();
    app->end_frame(toolkit);
    if (widget_log_file) widget_log_file->write(window, *app);
    ImGui::Render();
    cursors->apply(ImGui::GetMouseCursor());

    const std::optional<std::uint64_t> print = frame_fingerprint(ImGui::GetDrawData());
    const bool screenshot = window_screenshot_requested();
    if (print && print == painted && !window_damaged() && !hooks.after_render && !screenshot) continue;
    painted = print;
    window_damaged() = false;

    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (screenshot) {
      glReadBuffer(GL_BACK);
      serve_window_screenshot(fb_w, fb_h);  // read back once, for the page that asked
    }
    if (hooks.painted) hooks.painted(window, frame);
    if (hooks.after_render && !hooks.after_render(window, frame)) glfwSetWindowShouldClose(window, GLFW_TRUE);
    glfwSwapBuffers(window);
    if (!shown) {
      shown = true;
      set_panic_tells_player(false);  // from now on a failure is no longer a failed start
    }
  }

  // A save held back by a pressed button is written now that the window closes.
  toolkit.set_close_requested(true);
  app->end_frame(toolkit);
  app->on_exit(true);
  app.reset();
  set_paint_textures(nullptr);

  cursors.reset();
  platform::system_file_dialog().owner = nullptr;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  glfwDestroyWindow(window);
  return {};
}

}  // namespace kelvoran::ui
