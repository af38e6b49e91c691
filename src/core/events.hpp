// AppEvent: every message a background task sends to the UI thread, and the
// one bounded channel that carries them.
#pragma once

#include "core/api.hpp"
#include "core/channel.hpp"
#include "core/mod_meta.hpp"
#include "core/rgba_image.hpp"
#include "core/skin_head.hpp"
#include "core/sync_records.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvoran {

// The work whose failure an event::Error reports: it ends that work's busy state only.
enum class ErrorSource : std::uint8_t { SignIn, Sync, Update };

// One payload type per kind, named like the kind: AppEvent holds one of them.
namespace event {

struct SignedIn {
  PlayerAuthDto account;
};
struct TwoFactorRequired {};
struct TwoFactorFailed {
  std::string text;
};
struct ProfilesLoaded {
  std::vector<ProfileItemDto> packs;
};
struct PackBackgroundLoaded {
  std::string pack_name;
  RgbaImage image;
};
struct NewsLoaded {
  std::vector<NewsItem> news;
};
struct NewsBannerLoaded {
  std::string key;  // also the texture name
  RgbaImage image;
};
struct ServerStatusLoaded {
  std::string server_name;
  double tps = 0.0;
  std::uint32_t online = 0;
  std::uint32_t limit = 0;
};
struct ServerPing {
  std::uint64_t millis = 0;
};
struct SkinLoaded {
  std::vector<std::uint8_t> png;
  std::optional<DecodedSkin> skin;  // decoded by the sender; none when the bytes make no skin
};
struct SkinFetched {
  std::string uuid;                               // the account the skin was asked for
  std::optional<std::vector<std::uint8_t>> png;  // none when no skin was found
  std::optional<DecodedSkin> skin;                // decoded by the sender, with png
};
struct DownloadProgress {
  SyncProgress progress;
};
struct GameFilesReady {
  LaunchPlan plan;
};
struct PackManifestLoaded {
  std::expected<std::vector<ProfileFileDto>, std::string> result;
  std::string pack_name;
};
struct FileDownloaded {
  std::string pack_name;
  std::string key;                   // optional-mod key
  std::optional<std::string> error;  // none on success
};
struct ModMetaLoaded {
  std::string pack_name;
  std::map<std::string, ResolvedModMeta> results;  // by optional-mod key
};
struct SessionExpired {
  std::string text;  // carried, never shown
};
struct UpdateAvailable {
  PlatformBuildDto release;
};
struct UpdateStatus {
  std::string text;
  // False when the self-update has ended without replacing the launcher (its
  // error comes as Error): the update can be started again and its status goes.
  bool running = true;
};
struct ChatLoaded {
  ChatUser profile;
  std::vector<ChatUser> users;
  std::vector<ChatServer> servers;
  std::optional<std::pair<std::string, std::string>> aux;
};
struct ChatServerLoaded {
  ChatServer server;
};
struct ChatServerAdded {
  ChatServer server;
};
struct ChatMessagesLoaded {
  std::vector<ChatMessage> messages;
  std::optional<std::string> channel_id;
};
struct ChatMessageAdded {
  ChatMessage message;
};
struct Error {
  std::string text;  // Russian, user-facing
  ErrorSource source;
};

}  // namespace event

// The 25 kinds, in their declaration order (index() is the kind's position).
using AppEvent = std::variant<event::SignedIn, event::TwoFactorRequired, event::TwoFactorFailed, event::ProfilesLoaded,
                              event::PackBackgroundLoaded, event::NewsLoaded, event::NewsBannerLoaded,
                              event::ServerStatusLoaded, event::ServerPing, event::SkinLoaded, event::SkinFetched,
                              event::DownloadProgress, event::GameFilesReady, event::PackManifestLoaded,
                              event::FileDownloaded, event::ModMetaLoaded, event::SessionExpired,
                              event::UpdateAvailable, event::UpdateStatus, event::ChatLoaded, event::ChatServerLoaded,
                              event::ChatServerAdded, event::ChatMessagesLoaded, event::ChatMessageAdded, event::Error>;

inline constexpr std::size_t APP_EVENT_CAPACITY = 64;

// Senders are cheap to copy; every task owns its own copy.
//   co_await tx.send(AppEvent{event::NewsLoaded{...}});   // results: waits while full
//   tx.try_send(AppEvent{event::DownloadProgress{p}});    // progress: dropped when full
// Both fail quietly once the receiver is gone.
using EventSender = ChannelSender<AppEvent>;
using EventReceiver = ChannelReceiver<AppEvent>;

// The one app event channel (capacity APP_EVENT_CAPACITY).
std::pair<EventSender, EventReceiver> app_event_channel();

// The non-waiting send of a progress report; a full channel drops it.
void send_progress(const EventSender& tx, SyncProgress progress);

}  // namespace kelvoran
