// The main window: its regions, the title bar with the header and window
// buttons, the routing by page, and the bottom status line. Pages collect
// what a click asks for while they draw and the frame applies it afterwards,
// so the logic runs headless with fake window commands and a fake opener.
#pragma once

#include "app/design/color.hpp"
#include "app/fonts.hpp"
#include "app/paint_callback.hpp"
#include "app/window_commands.hpp"
#include "launcher/app_state.hpp"
#include "core/toolkit.hpp"

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {
class LauncherApp;
class ToolkitContext;
struct TaskStarters;
namespace platform {
class FileDialog;
class ShellOpener;
}  // namespace platform
}  // namespace kelvoran

namespace kelvoran::ui {

inline constexpr float TITLE_BAR_HEIGHT = 36.f;
inline constexpr float TOP_BAR_HEIGHT = 72.f;
inline constexpr float SIDEBAR_WIDTH = 248.f;
inline constexpr float STATUS_LINE_HEIGHT = 44.f;
inline constexpr float WINDOW_BUTTONS_WIDTH = 150.f;  // the right end of the title bar that never drags

inline constexpr std::string_view WINDOW_HEADING = "KELVORAN LAUNCHER";
inline constexpr std::string_view SUPPORT_PATH = "/support/tickets";

using Rect = PaintRect;
inline ImVec2 centre_of(const Rect& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

struct MainWindowRegions {
  Rect title_bar, content_area, settings_area, shell_top, sidebar, page_content, status_line;
};
MainWindowRegions main_window_regions(Rect window);

bool is_auth_page(Page page);   // Login, Register
bool is_shell_page(Page page);  // Library, Mods, Account, ProfileEditor
std::string_view page_title(Page page);

// The status line's text before it is fitted to its width.
std::string download_status_text(const LauncherApp& app);

// The web site's base address in mirror order followed by `path`.
std::string site_address(std::string_view path);

// What the native window and the system shell do for the pages.
struct FrameServices {
  WindowCommands& window;
  platform::ShellOpener& shell;
  ToolkitContext* toolkit = nullptr;  // texture uploads of the pages; none in tests that need none
  std::function<void()> wake = {};    // asks for a frame; safe from any thread
  const TaskStarters* starters = nullptr;  // the tasks the pages start; none: the real ones
  platform::FileDialog* dialog = nullptr;  // none: the pages' dialog buttons do nothing
};

enum class WindowAction { Minimize, Maximize, Restore, Close };
enum class AccountAction { EditProfile, LeavePreview, SignOut };
enum class ProfileAction { PickPng, ApplyPreview, OpenSite, Refresh };

// What the pages asked for in one part of a frame.
struct FrameActions {
  bool settings_button = false;
  std::optional<std::string> open_address;
  std::optional<WindowAction> window;
  bool toggle_maximize = false;  // double click on the title bar
  bool begin_move = false;
  std::optional<Page> go_to;
  bool mods_button = false;
  std::optional<bool> eu_mirror;
  std::optional<std::size_t> clicked_pack;  // the last pack row clicked
  std::optional<AccountAction> account;      // a button of the account page
  std::optional<ProfileAction> profile;      // a button of the profile editor
};

// Applies the collected actions in a fixed order and clears them.
void apply_frame_actions(LauncherApp& app, FrameServices& services, FrameActions& actions);

// Applies one of the account page's buttons.
void apply_account_action(LauncherApp& app, AccountAction action);
// Applies one of the profile editor's buttons (the file dialog and uploads come from `services`).
void apply_profile_action(LauncherApp& app, FrameServices& services, ProfileAction action);

// A pack handed back by the pack-change transition, or clicked while it cannot run.
void take_pack_pick(LauncherApp& app, const std::string& pack_id);

// One line of text centred on a point, not cut (glyphs and short labels).
void paint_text_centred(ImDrawList* dl, const SizedFont& font, ImVec2 centre, std::string_view text, Color32 colour);

void draw_main_window(LauncherApp& app, FrameServices& services, Rect window, Color32 accent);
// The layers that may take Escape, from the top: a popup or menu (the toolkit
// closes it itself), the pack properties window, the news reader, the page.
enum class EscapeLayer { Popup, PackWindow, NewsReader, Page };
// The top-most layer on screen, which takes this frame's Escape whichever
// window has the keyboard. Decided once a frame, at the first ask (the main
// window asks before it draws anything).
EscapeLayer escape_layer(const LauncherApp& app);
// Escape is pending (pressed without modifiers, not taken yet), belongs to
// `layer` and no widget of any window is in use: the first Escape only takes a
// field out of its editing, the next one closes what lies on top.
bool escape_for(const LauncherApp& app, EscapeLayer layer);
void draw_window_buttons(FrameServices& services, Rect title_bar, Color32 accent, FrameActions& actions);
void draw_download_status(const LauncherApp& app, Rect status, Color32 accent);

}  // namespace kelvoran::ui
