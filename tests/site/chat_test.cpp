// The chat client: the strict records, the answer envelope, and round trips
// with the Bearer header against a loopback chat service.
#include "site_fixture.hpp"

#include "net/chat.hpp"
#include "net/json_value.hpp"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using test::SiteTest;

// Parses the text into a JSON value, then reads that value as T. A parse error is passed on as it
// stands, so lexing faults and record rules both come back as one error string.
template <class T>
json::Result<T> read_as(std::string_view text) {
  auto doc = parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  return json::read_value<T>(*doc);
}

// Keeps only whether the read succeeded, so readers of different record types share one
// function-pointer type and fit the case table below.
template <class T>
json::Result<bool> readable(std::string_view text) {
  auto r = read_as<T>(text);
  if (!r) return std::unexpected(r.error());
  return true;
}

TEST(ChatRecords, DefaultsApplyOnlyToAbsentKeys) {
  // The unknown key "x", even with a nested value, is skipped. The absent position and topic take
  // their defaults, 0 and nullopt.
  auto channel = read_as<ChatChannel>(R"({"id":"c1","server_id":"s","name":"общий","type":"text","x":[{}]})");
  ASSERT_TRUE(channel) << channel.error();
  EXPECT_EQ(channel->position, 0);
  EXPECT_EQ(channel->topic, std::nullopt);

  // The lowest int64 value is a valid id. The absent status becomes "offline" and every absent
  // optional stays empty.
  auto user = read_as<ChatUser>(R"({"id":-9223372036854775808,"name":"Steve"})");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->status, "offline");
  EXPECT_FALSE(user->uuid || user->avatar_url || user->custom_status || user->activity || user->role);
  // A status that is present but empty stays empty: the default fills only an absent key.
  EXPECT_EQ(read_as<ChatUser>(R"({"id":1,"name":"a","status":""})")->status, "");

  auto reaction = read_as<ChatReaction>(R"({"emoji":"👍"})");
  ASSERT_TRUE(reaction) << reaction.error();
  EXPECT_EQ(reaction->count, 0u);
  EXPECT_TRUE(reaction->users.empty());
  // A count at the largest uint64 value is still in range.
  EXPECT_TRUE(read_as<ChatReaction>(R"({"emoji":"👍","users":[],"count":18446744073709551615})"));

  // The array form reads fields by position. Five elements with a null topic is a complete
  // channel, while four fails in the next test.
  auto seq_channel = read_as<ChatChannel>(R"(["c1","s","общий","text",null])");
  ASSERT_TRUE(seq_channel) << seq_channel.error();
  EXPECT_EQ(seq_channel->position, 0);
  EXPECT_TRUE(read_as<ChatUser>(R"([1,null,"a",null,"online",null,null,null])"));
  EXPECT_TRUE(read_as<ReactionUser>(R"([1,"a"])"));
  // With a duplicate key the last one wins, so the type read is "voice".
  EXPECT_EQ(read_as<ChatChannel>(R"({"id":"c","server_id":"s","name":"a","type":"text","type":"voice"})")->type, "voice");
}

// Each case breaks exactly one rule: a null where a value is required, an out-of-range or
// non-integer number, a wrong JSON type, or an array of the wrong length.
TEST(ChatRecords, BrokenRulesAreReadErrors) {
  struct Case {
    const char* name;
    json::Result<bool> (*read)(std::string_view);
    const char* text;
  };
  auto channel = &readable<ChatChannel>;
  auto user = &readable<ChatUser>;
  auto reaction = &readable<ChatReaction>;
  auto reaction_user = &readable<ReactionUser>;
  auto channels = &readable<std::vector<ChatChannel>>;
  // The cases mirror the defaults test. A null position fails although an absent one defaults, and
  // seven user elements fail where eight pass.
  const Case cases[] = {
      {"position null", channel, R"({"id":"c","server_id":"s","name":"a","type":"text","position":null})"},
      {"position too big", channel, R"({"id":"c","server_id":"s","name":"a","type":"text","position":2147483648})"},
      {"type missing", channel, R"({"id":"c","server_id":"s","name":"a"})"},
      {"channel id a number", channel, R"({"id":1,"server_id":"s","name":"a","type":"text"})"},
      {"topic a number", channel, R"({"id":"c","server_id":"s","name":"a","type":"text","topic":1})"},
      {"channel of four", channel, R"(["c","s","a","text"])"},
      {"status null", user, R"({"id":1,"name":"a","status":null})"},
      {"user id as text", user, R"({"id":"1","name":"a"})"},
      {"user id too big", user, R"({"id":9223372036854775808,"name":"a"})"},
      {"user id float", user, R"({"id":1.0,"name":"a"})"},
      {"user of seven", user, R"([1,null,"a",null,"online",null,null])"},
      {"a user as text", user, R"("Steve")"},
      {"count negative", reaction, R"({"emoji":"x","count":-1})"},
      {"count fraction", reaction, R"({"emoji":"x","count":2.5})"},
      {"users null", reaction, R"({"emoji":"x","users":null})"},
      {"reaction user without name", reaction, R"({"emoji":"x","users":[{"id":1}]})"},
      {"reaction user of three", reaction_user, R"([1,"a",2])"},
      {"second element a text", channels, R"([{"id":"c","server_id":"s","name":"a","type":"text"},"x"])"},
      {"list as object", channels, R"({})"},
      {"list null", channels, R"(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.read(c.text));
  }
  // An empty list reads as an empty vector, so only non-list forms of the list are refused.
  EXPECT_TRUE(read_as<std::vector<ChatChannel>>("[]")->empty());
  // A read error names the struct type being read.
  EXPECT_NE(read_as<ChatUser>("5").error().find("struct ChatUser"), std::string::npos);
}

TEST(ChatAnswer, EnvelopeRules) {
  const std::string server = R"({"id":"kelvoran-official","name":"Kelvoran"})";
  // When channels and members are absent, both default to empty lists.
  auto ok = read_chat_server_answer(R"({"success":true,"data":)" + server + "}");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->id, "kelvoran-official");
  EXPECT_TRUE(ok->channels.empty() && ok->members.empty());

  // success must be the boolean true. The string "true" with data gives the generic text, but a
  // string error field is passed on as the message.
  EXPECT_EQ(read_chat_server_answer(R"({"success":"true","data":)" + server + "}").error(), CHAT_SERVER_FAILED_TEXT);
  EXPECT_EQ(read_chat_server_answer(R"({"success":"true","error":"нет"})").error(), "нет");
  EXPECT_EQ(read_chat_server_answer(R"({"success":false,"error":"Доступ запрещён"})").error(), "Доступ запрещён");
  // An empty error string is passed on as it is, not replaced by the generic text.
  EXPECT_EQ(read_chat_server_answer(R"({"success":false,"error":""})").error(), "");
  // An error that is not a string falls back to the generic text, as does an answer that is not an
  // object.
  EXPECT_EQ(read_chat_server_answer(R"({"success":false,"error":5})").error(), CHAT_SERVER_FAILED_TEXT);
  EXPECT_EQ(read_chat_server_answer(R"([1,2])").error(), CHAT_SERVER_FAILED_TEXT);
  // success true without data is a failure, and so is a body that is not JSON.
  EXPECT_FALSE(read_chat_server_answer(R"({"success":true})"));
  EXPECT_FALSE(read_chat_server_answer("<html>"));
  EXPECT_EQ(read_chat_messages_answer(R"({"success":false})").error(), CHAT_MESSAGES_FAILED_TEXT);
  EXPECT_FALSE(read_chat_messages_answer(R"({"success":true,"data":null})"));
  // The message rules match the user ids: 3.0 and a value past int64 are both refused. A reaction
  // user missing its name fails the whole answer.
  EXPECT_FALSE(read_chat_messages_answer(R"({"success":true,"data":[{"id":3.0,"sender_id":1,"content":"a","created_at":"t"}]})"));
  EXPECT_FALSE(read_chat_messages_answer(R"({"success":true,"data":[{"id":9223372036854775808,"sender_id":1,"content":"a","created_at":"t"}]})"));
  EXPECT_FALSE(read_chat_messages_answer(
      R"({"success":true,"data":[{"id":1,"sender_id":1,"content":"a","created_at":"t","reactions":[{"emoji":"x","users":[{"id":1}]}]}]})"));
}

// These tests use the fixture's loopback sites and event channel. Loads post their result as
// events, which drain() collects.
class Chat : public SiteTest {};

TEST_F(Chat, ServerRoundTripCarriesTheBearerToken) {
  // The handler answers 404 yet the load succeeds, so only the envelope decides. It echoes the
  // Authorization header back into the data.
  site.on("GET", "/api/v1/chat/servers/*", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 404;  // the status is not looked at
    res.set_content(
        R"({"success":true,"data":{"id":"kelvoran-official","name":"Kelvoran","description":null,
            "channels":[{"id":"voice","server_id":"kelvoran-official","name":"Голос","type":"voice","position":1},
                        ["general","kelvoran-official","Общий","text","Тема"]],
            "members":[{"id":7,"name":"Steve","status":"online"}],"token":")" +
            req.get_header_value("Authorization") + "\"}}",
        "application/json");
  });
  // The eu site must not be asked: the chat always lives on the main site.
  USE_EU_MIRROR.store(true);
  // The load sends exactly one ChatServerLoaded event to channel.first and nothing else.
  test::run_sync(load_chat_server("tok-123", std::string(OFFICIAL_CHAT_SERVER), channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::ChatServerLoaded>(events[0]));
  const ChatServer& server = std::get<event::ChatServerLoaded>(events[0]).server;
  EXPECT_EQ(server.name, "Kelvoran");
  ASSERT_EQ(server.channels.size(), 2u);
  // The second channel came in array form, and its fifth element became the topic.
  EXPECT_EQ(server.channels[1].id, "general");
  EXPECT_EQ(server.channels[1].topic, "Тема");
  ASSERT_EQ(server.members.size(), 1u);
  EXPECT_EQ(server.members[0].status, "online");
  auto log = site.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/v1/chat/servers/kelvoran-official");
  // The token is sent with the "Bearer " scheme prefix.
  EXPECT_EQ(log[0].header("authorization"), "Bearer tok-123");
  // The eu mirror flag is set, yet the eu site got no request.
  EXPECT_EQ(site_eu.log().size(), 0u);
}

// The duplicate message with id 2 is kept: records are neither deduplicated nor reordered, so
// three arrive in the order sent.
TEST_F(Chat, MessagesRoundTripKeepsTheOrderAndTheChannel) {
  site.reply("GET", "/api/v1/chat/channels/general/messages", 200,
             R"({"success":true,"data":[
                 {"id":2,"sender_id":7,"content":"второе","created_at":"2024-05-01T10:00:01Z"},
                 [1,"general",7,"Steve","первое",null,"2024-05-01T10:00:00Z",[{"emoji":"👍","count":2,"users":[[7,"Steve"],{"id":8,"name":"Alex"}]}]],
                 {"id":2,"sender_id":7,"content":"второе","created_at":"2024-05-01T10:00:01Z"}]})");
  test::run_sync(load_chat_messages("", "general", channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::ChatMessagesLoaded>(events[0]));
  const auto& loaded = std::get<event::ChatMessagesLoaded>(events[0]);
  EXPECT_EQ(loaded.channel_id, "general");
  ASSERT_EQ(loaded.messages.size(), 3u);
  EXPECT_EQ(loaded.messages[0].id, 2);
  EXPECT_EQ(loaded.messages[1].content, "первое");
  ASSERT_EQ(loaded.messages[1].reactions.size(), 1u);
  // Reaction users can mix the array form [7,"Steve"] and the object form within one list.
  EXPECT_EQ(loaded.messages[1].reactions[0].users[1].name, "Alex");
  auto log = site.log();
  ASSERT_EQ(log.size(), 1u);
  // Every messages request asks for limit=50.
  EXPECT_EQ(log[0].target, "/api/v1/chat/channels/general/messages?limit=50");
  // An empty token still sends the scheme word (the server trims the value).
  EXPECT_EQ(log[0].header("authorization").value_or("none"), "Bearer");
}

// An envelope with success false and an unparsable body each post no event. Only the fetch form
// hands back the server's error text.
TEST_F(Chat, FailuresSendNothing) {
  site.reply("GET", "/api/v1/chat/servers/kelvoran-official", 200, R"({"success":false,"error":"Нет доступа"})");
  site.reply("GET", "/api/v1/chat/channels/general/messages", 200, "not json");
  test::run_sync(load_chat_server("t", std::string(OFFICIAL_CHAT_SERVER), channel.first));
  test::run_sync(load_chat_messages("t", "general", channel.first));
  EXPECT_TRUE(drain().empty());
  auto failure = test::run_sync(fetch_chat_server("t", std::string(OFFICIAL_CHAT_SERVER)));
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error(), "Нет доступа");
}

// The recorded path holds the id whole inside one segment, and the target ends with
// /messages?limit=50. So its '/', '?' and '#' could not have been sent raw.
TEST_F(Chat, IdsFromOutsideStayOnePathSegment) {
  site.reply("GET", "/api/v1/chat/channels/*", 200, R"({"success":true,"data":[]})");
  test::run_sync(load_chat_messages("t", "../../admin?x=1#", channel.first));
  auto log = site.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/v1/chat/channels/../../admin?x=1#/messages");
  EXPECT_TRUE(log[0].target.ends_with("/messages?limit=50")) << log[0].target;
  // An answer with an empty data list still posts one event.
  EXPECT_EQ(drain().size(), 1u);
}

// With a 300 ms total time-out, a handler that never answers ends in an error rather than a wait.
TEST_F(Chat, AHangingServiceEndsAtItsTimeOut) {
  configure([](NetConfig& cfg) { cfg.site_total_timeout = std::chrono::milliseconds(300); });
  site.hang("GET", "/api/v1/chat/servers/*");
  auto result = test::run_sync(fetch_chat_server("t", std::string(OFFICIAL_CHAT_SERVER)));
  EXPECT_FALSE(result);
}

// A token holding CR LF cannot be a header value. The request still goes out once, with no
// Authorization header and no injected one.
TEST_F(Chat, ATokenThatIsNoHeaderValueIsNotSent) {
  site.reply("GET", "/api/v1/chat/servers/*", 200, R"({"success":false})");
  test::run_sync(fetch_chat_server("t\r\nX-Injected: 1", std::string(OFFICIAL_CHAT_SERVER)));
  auto log = site.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].header("X-Injected"));
  EXPECT_FALSE(log[0].header("authorization"));
}

}  // namespace
}  // namespace kelvoran
