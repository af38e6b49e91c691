// The chat client: one chat server with its channels and members, and the
// latest messages of one channel, from the site's chat service.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "util/json_read.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// The chat server the launcher opens.
inline constexpr std::string_view OFFICIAL_CHAT_SERVER = "kelvoran-official";

// Used when a chat answer has no successful data and no string "error".
inline constexpr std::string_view CHAT_SERVER_FAILED_TEXT = "Ошибка загрузки сервера";
inline constexpr std::string_view CHAT_MESSAGES_FAILED_TEXT = "Ошибка загрузки сообщений";

// Addresses under the chat base; the id is one encoded path segment.
std::string chat_server_url(std::string_view server_id);
// Both are built under chat_base(), which uses the first site base whether or not the mirror is in
// use.
std::string chat_messages_url(std::string_view channel_id);

// Reads a chat answer envelope: "data" of an object whose "success" is true.
std::expected<ChatServer, std::string> read_chat_server_answer(std::string_view body);
// On a failed envelope the error is the service's "error" string when it has one, else the
// matching text above.
std::expected<std::vector<ChatMessage>, std::string> read_chat_messages_answer(std::string_view body);

// One request each, with the Bearer token; the HTTP status is not looked at.
Task<std::expected<ChatServer, std::string>> fetch_chat_server(std::string access_token, std::string server_id);
// Each returns either the transport error or the envelope reader's error text.
Task<std::expected<std::vector<ChatMessage>, std::string>> fetch_chat_messages(std::string access_token,
                                                                              std::string channel_id);

// The tasks: ChatServerLoaded / ChatMessagesLoaded on success, nothing otherwise.
Task<void> load_chat_server(std::string access_token, std::string server_id, EventSender tx);
// channel_id is echoed back in ChatMessagesLoaded.
Task<void> load_chat_messages(std::string access_token, std::string channel_id, EventSender tx);

}  // namespace kelvoran

// Each Record pairs JSON keys with the members they fill. Keys read through json::defaulted are
// position here, status in ChatUser, count and users in ChatReaction, reactions in ChatMessage,
// and channels and members in ChatServer; every other key goes through json::field.
template <>
struct kelvoran::json::Record<kelvoran::ChatChannel> {
  static constexpr std::string_view name = "ChatChannel";
  static auto fields() {
    using C = kelvoran::ChatChannel;
    // Keys follow the service's snake_case names, such as server_id, unlike the camelCase keys of
    // PlayerAuthDto.
    return std::tuple(json::field("id", &C::id), json::field("server_id", &C::server_id), json::field("name", &C::name),
                      json::field("type", &C::type), json::field("topic", &C::topic),
                      json::defaulted("position", &C::position));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::ChatUser> {
  static constexpr std::string_view name = "ChatUser";
  static auto fields() {
    using U = kelvoran::ChatUser;
    return std::tuple(json::field("id", &U::id), json::field("uuid", &U::uuid), json::field("name", &U::name),
                      json::field("avatar_url", &U::avatar_url), json::defaulted("status", &U::status),
                      json::field("custom_status", &U::custom_status), json::field("activity", &U::activity),
                      json::field("role", &U::role));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::ReactionUser> {
  static constexpr std::string_view name = "ReactionUser";
  static auto fields() {
    using U = kelvoran::ReactionUser;
    // Only id and name are mapped for a reacting user.
    return std::tuple(json::field("id", &U::id), json::field("name", &U::name));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::ChatReaction> {
  static constexpr std::string_view name = "ChatReaction";
  static auto fields() {
    using R = kelvoran::ChatReaction;
    // users holds ReactionUser entries.
    return std::tuple(json::field("emoji", &R::emoji), json::defaulted("count", &R::count),
                      json::defaulted("users", &R::users));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::ChatMessage> {
  static constexpr std::string_view name = "ChatMessage";
  static auto fields() {
    using M = kelvoran::ChatMessage;
    // reactions holds ChatReaction entries, each of which holds ReactionUser entries, so one
    // message nests three record types.
    return std::tuple(json::field("id", &M::id), json::field("channel_id", &M::channel_id),
                      json::field("sender_id", &M::sender_id), json::field("sender_name", &M::sender_name),
                      json::field("content", &M::content), json::field("attachments", &M::attachments),
                      json::field("created_at", &M::created_at), json::defaulted("reactions", &M::reactions));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::ChatServer> {
  static constexpr std::string_view name = "ChatServer";
  static auto fields() {
    using S = kelvoran::ChatServer;
    // channels and members hold ChatChannel and ChatUser entries; when they are read through
    // read_chat_server_answer, their values count toward the chat item budget.
    return std::tuple(json::field("id", &S::id), json::field("name", &S::name),
                      json::field("description", &S::description), json::field("icon_url", &S::icon_url),
                      json::defaulted("channels", &S::channels), json::defaulted("members", &S::members));
  }
};
