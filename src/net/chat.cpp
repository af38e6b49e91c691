/*
 * Fetches a chat server record and the latest messages of a channel from the site's chat service.
 * chat_get sends the GET with a Bearer token and a 1 MiB body cap, and returns the raw body
 * whatever the status. read_chat_answer then parses the envelope under an item budget and reads
 * "data" into the requested type. The load tasks send an event only on success and drop every
 * error.
 */
#include "net/chat.hpp"

#include "net/api_client.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/json_value.hpp"
#include "net/security.hpp"

namespace kelvoran {
namespace {

// Fifty messages with their authors and reactions.
constexpr uint64_t CHAT_MAX_ANSWER_BYTES = 1024 * 1024;
// A server's channels and members, or fifty messages with their reactions: a few thousand at most.
constexpr std::size_t CHAT_MAX_ITEMS = 20'000;

// The chat service's envelope: "data" when "success" is the value true, else
// the service's "error" text or the default failure text.
template <class T>
std::expected<T, std::string> read_chat_answer(std::string_view body, std::string_view failed_text) {
  // Parsing fails past CHAT_MAX_ITEMS values or on overlong numbers, so a huge array that fits
  // within the byte cap is still refused.
  json::ItemBudget items{.limit = CHAT_MAX_ITEMS, .max_number_chars = json::MAX_NUMBER_CHARS};
  auto doc = parse_json_value(body, &items);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json::Cursor& root = *doc;
  const auto success = member_of(root, "success");
  // Only a JSON boolean true counts: "success": "true" or 1 falls through to the error branch.
  if (success && success->kind() == json::Kind::Bool && success->take_bool()) {
    const auto data = member_of(root, "data");
    // A missing "data" is read as JSON null, so whether that succeeds depends on T.
    return json::read_value<T>(data ? *data : json::Cursor::null_value());
  }
  const auto error = member_of(root, "error");
  if (error && error->kind() == json::Kind::String) return std::unexpected(error->take_string());
  return std::unexpected(std::string(failed_text));
}

Task<std::expected<std::string, std::string>> chat_get(std::string url, std::string access_token) {
  HttpHeaders headers;
  std::string authorization = "Bearer " + access_token;
  // A token that cannot be a header value would change the request itself.
  if (is_valid_header_value(authorization)) headers.emplace_back("authorization", std::move(authorization));
  HttpClient client = site_http_client();
  client.max_body_bytes = CHAT_MAX_ANSWER_BYTES;
  HttpResult result = co_await client.get(std::move(url), std::move(headers));
  // Transport failures and cut-off bodies both return their description text; the status code is
  // never checked, so a 404 body still goes to the envelope reader.
  if (!result) co_return std::unexpected(std::move(result.error().description));
  if (result->body_error) co_return std::unexpected(std::move(result->body_error->description));
  co_return std::move(result->body);
}

}  // namespace

std::string chat_server_url(std::string_view server_id) {
  return chat_base() + "/servers/" + encode_path_segment(server_id);
}

std::string chat_messages_url(std::string_view channel_id) {
  // The limit is fixed at 50, the message count that the byte and item caps are sized for.
  return chat_base() + "/channels/" + encode_path_segment(channel_id) + "/messages?limit=50";
}

std::expected<ChatServer, std::string> read_chat_server_answer(std::string_view body) {
  return read_chat_answer<ChatServer>(body, CHAT_SERVER_FAILED_TEXT);
}

std::expected<std::vector<ChatMessage>, std::string> read_chat_messages_answer(std::string_view body) {
  return read_chat_answer<std::vector<ChatMessage>>(body, CHAT_MESSAGES_FAILED_TEXT);
}

Task<std::expected<ChatServer, std::string>> fetch_chat_server(std::string access_token, std::string server_id) {
  auto body = co_await chat_get(chat_server_url(server_id), std::move(access_token));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_chat_server_answer(*body);
}

Task<std::expected<std::vector<ChatMessage>, std::string>> fetch_chat_messages(std::string access_token,
                                                                              std::string channel_id) {
  auto body = co_await chat_get(chat_messages_url(channel_id), std::move(access_token));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_chat_messages_answer(*body);
}

Task<void> load_chat_server(std::string access_token, std::string server_id, EventSender tx) {
  auto server = co_await fetch_chat_server(std::move(access_token), std::move(server_id));
  if (!server) co_return;
  AppEvent event{event::ChatServerLoaded{std::move(*server)}};
  co_await tx.send(std::move(event));
}

Task<void> load_chat_messages(std::string access_token, std::string channel_id, EventSender tx) {
  // channel_id is copied into the fetch so it can still be moved into the event, which lets the
  // receiver match the messages to the channel it asked for.
  auto messages = co_await fetch_chat_messages(std::move(access_token), channel_id);
  if (!messages) co_return;
  AppEvent event{event::ChatMessagesLoaded{std::move(*messages), std::move(channel_id)}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
