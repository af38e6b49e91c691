// The launcher's one application object: all state of the running launcher,
// built once when the window exists, updated every frame on the UI thread.
// No GUI types here: textures are opaque handles and the toolkit is reached
// through ToolkitContext, so the dispatcher and the frame logic run headless.
#pragma once

#include "launcher/app_state.hpp"
#include "core/api.hpp"
#include "core/events.hpp"
#include "core/gl_effect.hpp"
#include "core/preview_skin.hpp"
#include "core/rgba_image.hpp"
#include "core/settings.hpp"
#include "core/sync_records.hpp"
#include "core/toolkit.hpp"
#include "launcher/pack_disk_facts.hpp"
#include "launcher/pack_images.hpp"
#include "launcher/pack_state.hpp"
#include "platform/process.hpp"
#include "platform/process_list.hpp"
#include "launcher/startup_hooks.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds SERVER_STATUS_REFRESH_SECS{6};
inline constexpr std::chrono::seconds GAME_CHECK_SECS{2};
inline constexpr std::chrono::seconds PLAYTIME_CREDIT_MIN_SECS{5};
inline constexpr std::chrono::milliseconds REPAINT_AFTER_MS{200};
inline constexpr float SKIN_IDLE_TURN_SECS = 2.0f;
inline constexpr float SKIN_IDLE_TURN_STEP_DEG = 0.5f;

inline constexpr std::string_view PREVIEW_ACCOUNT_SWITCH = "--preview-account";
inline constexpr std::string_view SESSION_EXPIRED_TEXT =
    "Сессия устарела или недействительна. Пожалуйста, выполните вход заново.";
inline constexpr std::string_view SKIN_REFRESH_FAILED_TEXT = "Не удалось получить скин с сайта. Попробуйте ещё раз.";
inline constexpr std::string_view SKIN_REFRESH_DONE_TEXT = "Скин получен с сайта Kelvoran.";
inline constexpr std::string_view DEFAULT_CHAT_CHANNEL = "chan-general";
inline constexpr std::string_view MANIFEST_FAILED_TEXT = "Список модов с сервера не получен: {}";

class LauncherApp {
 public:
  // Builds the object in the start-up order. The window layer registers the
  // fonts before (they need the toolkit) and passes the process arguments,
  // program path included, and the toolkit's start-up steps.
  LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args, const StartupHooks& hooks = {});

  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // Applies every pending AppEvent, in arrival order.
  void process_events(ToolkitContext& ctx);

  // The frame logic around the drawing: begin_frame runs before the theme and
  // the windows are drawn, end_frame after them (deferred settings save).
  void begin_frame(ToolkitContext& ctx);
  void end_frame(ToolkitContext& ctx);

  // Once, after the window has closed. `gl_available`: the GL context still exists.
  void on_exit(bool gl_available);

  // Credits the whole seconds of the play session since `playtime_mark` when at
  // least `minimum` have built up, moving the mark by exactly that much (the
  // fraction carries over). A mark ahead of `now` credits nothing.
  void credit_elapsed_playtime(Clock::time_point now, std::chrono::seconds minimum);

  // Credits seconds of play at the wall clock's time and saves the settings.
  void add_session_playtime(const std::string& pack, std::uint64_t seconds,
                            const std::optional<std::string>& account_uuid);

  // The thread-safe "wake the event loop" function, run when a task sends an
  // event or a pack picture has been decoded.
  void set_wakeup(const std::function<void()>& wake);

  // ---- settings, mode and page
  LauncherSettings settings;
  Page page = Page::Login;
  bool preview_mode = false;
  bool preparing_client = false;
  bool updating_launcher = false;
  bool two_factor_pending = false;
  bool signing_in = false;
  bool game_running = false;
  bool settings_save_pending = false;
  std::optional<std::string> settings_notice;
  std::uint8_t settings_section = 0;  // the settings page's section, 0..5

  // ---- packs
  std::vector<ProfileItemDto> packs;
  std::size_t selected_pack_index = 0;
  PackStates pack_states;
  std::map<std::string, Texture> pack_icons;
  std::map<std::string, Texture> pack_backgrounds;
  PackImageLoads pack_image_loads;  // icon and background decodes in flight
  std::optional<PackPropertiesWindow> pack_properties_open;
  // What the pack card last read of the selected pack's files (a cache, hence mutable).
  mutable PackDiskFactsCache pack_disk_facts;

  // Makes the pack with this id the selected one, remembers it in the settings
  // and asks for its server status; false (nothing changed) when the id is not
  // in the list or is already selected.
  bool select_pack(std::string_view pack_id);

  // ---- news and server status
  std::vector<NewsItem> news;
  std::size_t news_index = 0;
  std::map<std::string, Texture> news_banners;
  std::optional<NewsReader> news_reader;
  std::string server_list;
  double server_tps = 0.0;
  std::pair<std::uint32_t, std::uint32_t> server_players{0, 0};
  std::optional<std::uint64_t> ping_ms;

  // ---- downloads, update and messages
  SyncProgress progress;
  std::shared_ptr<std::atomic<bool>> sync_cancel = std::make_shared<std::atomic<bool>>(false);
  // Set by the PLAY starter, cleared by the synchronisation once its file work is over.
  std::shared_ptr<std::atomic<bool>> sync_running = std::make_shared<std::atomic<bool>>(false);
  std::optional<PlatformBuildDto> update_offer;
  std::optional<std::string> update_status;
  std::optional<std::string> last_error;
  std::optional<std::pair<std::string, bool>> skin_message;  // (text, is error)
  bool skin_refreshing = false;

  // ---- sign-in form
  std::string login_input;
  std::string password_input;
  std::string two_factor_code;

  // ---- artwork and skins
  Texture logo_texture, guest_avatar_texture, thornvale_logo_texture, thornvale_cover_texture,
      survival_cover_texture, creative_cover_texture, event_cover_texture, news_cover_texture;
  std::optional<Texture> background_texture;
  std::optional<Texture> skin_head_texture;
  std::optional<RgbaImage> pending_skin_head;
  SkinView account_skin_view;
  std::optional<PreviewSkin> preview_skin;  // preview mode's skin file
  std::optional<PreviewSkin> pending_skin;  // a PNG picked on the profile editor, not applied yet
  SkinModel default_skin_view = default_skin_model();  // the figure of preview mode without a preview skin

  // ---- the two shader effects: slots the drawing layer fills on first use; on_exit frees their GL objects
  std::shared_ptr<GlEffect> pack_wave;
  std::shared_ptr<GlEffect> launch_glass;

  // ---- game process and play time
  std::optional<platform::Process> game_process;
  std::optional<std::uint32_t> watched_pid;
  PlaySession play_session;
  Clock::time_point playtime_mark;
  Clock::time_point last_status_refresh;
  Clock::time_point last_process_check;
  // The running processes as the game watch sees them; tests replace it.
  std::function<std::vector<platform::ProcessInfo>(const platform::ProcessNameFilter&)> list_processes =
      [](const platform::ProcessNameFilter& filter) { return platform::list_processes(filter); };

  // The monotonic and wall clocks of the frame logic; tests replace them.
  AppClock clock;

  // ---- chat and channel
  ChatState chat;
  std::string chat_channel_id{DEFAULT_CHAT_CHANNEL};
  EventSender event_tx;
  EventReceiver event_rx;

 private:
  LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args, const StartupHooks& hooks,
              std::pair<EventSender, EventReceiver> channel);

  void apply(event::SignedIn& e, ToolkitContext& ctx);
  void apply(event::TwoFactorRequired& e, ToolkitContext& ctx);
  void apply(event::TwoFactorFailed& e, ToolkitContext& ctx);
  void apply(event::ProfilesLoaded& e, ToolkitContext& ctx);
  void apply(event::PackBackgroundLoaded& e, ToolkitContext& ctx);
  void apply(event::NewsLoaded& e, ToolkitContext& ctx);
  void apply(event::NewsBannerLoaded& e, ToolkitContext& ctx);
  void apply(event::ServerStatusLoaded& e, ToolkitContext& ctx);
  void apply(event::ServerPing& e, ToolkitContext& ctx);
  void apply(event::SkinLoaded& e, ToolkitContext& ctx);
  void apply(event::SkinFetched& e, ToolkitContext& ctx);
  void apply(event::DownloadProgress& e, ToolkitContext& ctx);
  void apply(event::GameFilesReady& e, ToolkitContext& ctx);
  void apply(event::PackManifestLoaded& e, ToolkitContext& ctx);
  void apply(event::FileDownloaded& e, ToolkitContext& ctx);
  void apply(event::ModMetaLoaded& e, ToolkitContext& ctx);
  void apply(event::SessionExpired& e, ToolkitContext& ctx);
  void apply(event::UpdateAvailable& e, ToolkitContext& ctx);
  void apply(event::UpdateStatus& e, ToolkitContext& ctx);
  void apply(event::ChatLoaded& e, ToolkitContext& ctx);
  void apply(event::ChatServerLoaded& e, ToolkitContext& ctx);
  void apply(event::ChatServerAdded& e, ToolkitContext& ctx);
  void apply(event::ChatMessagesLoaded& e, ToolkitContext& ctx);
  void apply(event::ChatMessageAdded& e, ToolkitContext& ctx);
  void apply(event::Error& e, ToolkitContext& ctx);
};

// True when any argument (the program path included) is exactly "--preview-account".
bool has_preview_switch(const std::vector<std::string>& args);

// `now - back`, or `now` when the monotonic clock cannot go back that far.
Clock::time_point clock_minus(Clock::time_point now, Clock::duration back);

// Strictly more than `limit` has passed since `mark` (a mark ahead of now counts as zero).
bool elapsed_more_than(Clock::time_point mark, Clock::time_point now, Clock::duration limit);

// The dispatcher's handling of GameFilesReady on the UI thread: the mods check,
// then the launch and the bookkeeping of the start (process, play session,
// last launch time, settings save).
void handle_game_files_ready(LauncherApp& app, LaunchPlan plan);

}  // namespace kelvoran
