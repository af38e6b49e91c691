// Records the launcher receives from the auth gateway, the web site and the chat
// service. Plain data: readers live beside the calls that read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// The gateway's answer envelope, generic over the payload.
template <class T>
struct ApiResponse {
  std::optional<T> data;
  std::optional<std::string> status;
  std::optional<int32_t> statusCode;
  std::optional<std::string> message;
  std::vector<std::string> errors;
};

// The signed-in player.
struct PlayerAuthDto {
  std::string uuid;
  std::string name;
  std::string accessToken;
  std::optional<std::string> textureSkinUrl;
};

// One pack of the pack list; `name` is the pack's identifier.
struct ProfileItemDto {
  std::string name;
  std::string display_name;
  std::optional<std::string> icon_base64;
  std::optional<std::string> background;
  std::optional<std::string> description;
  std::optional<uint32_t> recommended_ram;
  std::optional<std::string> azlink_name;
};

// The cached pack list file: one key, `data`.
struct OfflineResponse {
  std::optional<std::vector<ProfileItemDto>> data;
};

// One file of a pack's manifest.
struct ProfileFileDto {
  std::string directory;  // relative to the game-data root, file name included
  std::string name;
  uint64_t size = 0;
  std::string hash;  // SHA-1, hexadecimal, either case
};

// A pack's launch information with its file manifest. `releativePath` is spelt
// as the gateway spells it.
struct ProfileReadInfoDto {
  std::optional<std::string> profileName;
  std::optional<std::string> displayName;
  std::optional<std::string> minecraftVersion;
  std::optional<std::string> clientVersion;
  std::optional<std::string> launchVersion;
  std::optional<std::string> javaPath;
  std::optional<std::string> releativePath;
  std::optional<std::string> jvmArguments;
  std::optional<std::string> gameArguments;
  std::optional<std::string> arguments;
  std::optional<std::string> background;
  std::vector<ProfileFileDto> files;
};

// One news entry as the pages show it.
struct NewsItem {
  std::string title;
  std::string date;
  std::string text;
  std::optional<std::string> url;
  std::optional<std::string> image;
};

// One post of the site's "/api/posts".
struct AzuriomPostDto {
  int64_t id = 0;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> slug;
  std::optional<std::string> url;
  std::optional<std::string> content;
  std::optional<std::string> published_at;
  std::optional<std::string> image;
};

// One item of the gateway's news list.
struct OstrelNewsDto {
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> date;
};

// One game server of the site's server list.
struct ServerStatusDto {
  std::string name;
  std::optional<std::string> address;
  bool online = false;
  std::optional<uint32_t> players;
  std::optional<uint32_t> max_players;
  std::optional<double> tps;
};

// What the UI shows of the selected server.
struct ServerStatus {
  std::string name;
  double tps = 0.0;
  uint32_t players = 0;
  uint32_t max_players = 0;
};

struct ChatChannel {
  std::string id;
  std::string server_id;
  std::string name;
  std::string type;
  std::optional<std::string> topic;
  int32_t position = 0;
};

struct ChatUser {
  int64_t id = 0;
  std::optional<std::string> uuid;
  std::string name;
  std::optional<std::string> avatar_url;
  std::string status = "offline";
  std::optional<std::string> custom_status;
  std::optional<std::string> activity;
  std::optional<std::string> role;
};

struct ReactionUser {
  int64_t id = 0;
  std::string name;
};

struct ChatReaction {
  std::string emoji;
  uint64_t count = 0;
  std::vector<ReactionUser> users;
};

struct ChatMessage {
  int64_t id = 0;
  std::optional<std::string> channel_id;
  int64_t sender_id = 0;
  std::optional<std::string> sender_name;
  std::string content;
  std::optional<std::string> attachments;
  std::string created_at;
  std::vector<ChatReaction> reactions;
};

struct ChatServer {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::vector<ChatChannel> channels;
  std::vector<ChatUser> members;

  ChatServer clone() const { return *this; }
};

// One launcher release of one platform.
struct PlatformBuildDto {
  std::string guid;
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> description;
};

// Prefix of a failure text that means the session is no longer valid.
inline constexpr std::string_view SESSION_DEAD_PREFIX = "[session-dead] ";

}  // namespace kelvoran
