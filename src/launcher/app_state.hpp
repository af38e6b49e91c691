// Small state records of the application object.
#pragma once

#include "core/api.hpp"
#include "core/rgba_image.hpp"
#include "core/skin_model.hpp"
#include "core/toolkit.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvoran {

// The current screen of the main window. The two-factor step is an overlay of
// the sign-in screens while `two_factor_pending` holds.
enum class Page { Library, Settings, Mods, Account, ProfileEditor, Login, Register };

// The open news reader overlay: where its blurred backdrop stands, the news
// copied when it opened, the item shown (always inside `items`), the input
// clock at opening and whether the body scrolls back to the top next frame.
struct NewsBackdropAwaiting {};
using NewsBackdrop = std::variant<NewsBackdropAwaiting, Texture>;
struct NewsReader {
  NewsBackdrop backdrop;
  std::vector<NewsItem> items;
  std::size_t index = 0;
  double opened_at = 0;
  bool scroll_reset = false;
};

// The chat as the dispatcher keeps it.
struct ChatState {
  std::optional<ChatUser> profile;
  std::vector<ChatUser> users;
  std::optional<std::string> aux_text;
  std::vector<ChatServer> servers;
  std::optional<ChatServer> server;  // the current server
  std::vector<ChatMessage> messages;  // of the current channel
  bool loaded = false;
};

// The pack and account whose play time is being counted; no account for an
// adopted game.
struct PlaySession {
  std::optional<std::string> pack;
  std::optional<std::string> account_uuid;
};

// The account's skin: the model carries the figure's view state; `dragging`
// is the profile page's drag in progress.
struct SkinView {
  SkinModel model;
  bool dragging = false;
};

// The tabs of the pack properties window, in display order.
enum class PackPropertiesTab : std::uint8_t { General = 0, Java = 1, Files = 2, Mods = 3 };

// How the pack properties window asks to be shown as a window of its own:
// title, place and sizes in points, and its flags.
struct WindowDescription {
  std::string title;
  std::optional<std::pair<float, float>> position;  // none: the system places it
  std::pair<float, float> inner_size{0.f, 0.f};
  std::pair<float, float> min_inner_size{0.f, 0.f};
  bool resizable = true;
  bool decorations = false;
  bool taskbar = false;
};

// The open pack properties window: the pack it shows, its last failure text,
// its window description, a one-time request to come to the front, and the
// selected tab. Nothing of it is saved.
struct PackPropertiesWindow {
  std::string pack_id;    // the pack's `name`
  std::string pack_name;  // the pack's `display_name`
  std::optional<std::string> message;
  WindowDescription viewport;
  bool focus_requested = false;
  PackPropertiesTab tab = PackPropertiesTab::General;
};

// The clocks the frame logic reads. Tests replace them to move time.
struct AppClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  // Wall-clock Unix seconds (UTC).
  std::function<std::int64_t()> unix_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
};

}  // namespace kelvoran
