// Readers of the sign-in and pack-list records, and the request body.
#include "net/auth.hpp"
#include "net/gateway.hpp"
#include "net/profiles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvoran {
namespace {

TEST(PlayerAuthReader, ObjectAndArrayForms) {
  // Unknown members such as "extra" are skipped, and a null textureSkinUrl reads as none.
  auto p = json::read<PlayerAuthDto>(
      R"({"uuid":"u-1","extra":[{"a":1}],"name":"Стив","accessToken":"tok","textureSkinUrl":null})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->uuid, "u-1");
  EXPECT_EQ(p->name, "Стив");
  EXPECT_EQ(p->accessToken, "tok");
  EXPECT_FALSE(p->textureSkinUrl);

  // The array form is positional: uuid, name, token, texture. The cases below show it takes
  // exactly four items.
  auto a = json::read<PlayerAuthDto>(R"(["u","n","t","http://x/s.png"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->textureSkinUrl, "http://x/s.png");
}

TEST(PlayerAuthReader, RejectsBrokenRecords) {
  struct Case {
    const char* json;
    const char* needle;
  };
  // Each needle is a part of the error text, matched by substring. A number that is neither object
  // nor array yields a message naming the struct.
  const Case cases[] = {
      {R"({"uuid":"u","name":"n"})", "missing field `accessToken`"},
      {R"({"uuid":"u","name":"n","accessToken":null})", "invalid type"},
      {R"({"uuid":5,"name":"n","accessToken":"t"})", "invalid type"},
      {R"({"uuid":"u","uuid":"v","name":"n","accessToken":"t"})", "duplicate field `uuid`"},
      {R"(["u","n","t"])", "invalid length"},
      {R"(["u","n","t",null,1])", "invalid length"},
      {R"(5)", "struct PlayerAuthDto"},
  };
  for (const auto& c : cases) {
    auto p = json::read<PlayerAuthDto>(c.json);
    ASSERT_FALSE(p) << c.json;
    EXPECT_NE(p.error().find(c.needle), std::string::npos) << c.json << " -> " << p.error();
  }
}

TEST(PackListReader, AcceptsEverySpelling) {
  // Display name reads from DisplayName, displayName or display_name. "Name" with a capital is an
  // unknown member, so it is skipped. The array form is positional (name, display name, icon,
  // background, description, ram, link name) and accepts 5 or 7 items.
  auto list = json::read<std::vector<ProfileItemDto>>(R"([
    {"name":"a","DisplayName":"A"},
    {"name":"b","displayName":"B","iconBase64":"aWNv","Background":"http://x/bg.png",
     "description":"d","RecommendedRam":8192,"AzLinkServerName":"srv","Name":"skipped"},
    ["c","C",null,null,"desc"],
    ["d","D",null,null,null,4294967295,"https://s"]
  ])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].display_name, "A");
  EXPECT_FALSE((*list)[0].icon_base64 || (*list)[0].background || (*list)[0].description ||
               (*list)[0].recommended_ram || (*list)[0].azlink_name);
  EXPECT_EQ((*list)[1].icon_base64, "aWNv");
  EXPECT_EQ((*list)[1].background, "http://x/bg.png");
  EXPECT_EQ((*list)[1].recommended_ram, 8192u);
  EXPECT_EQ((*list)[1].azlink_name, "srv");
  EXPECT_EQ((*list)[2].description, "desc");
  EXPECT_FALSE((*list)[2].recommended_ram);
  // 4294967295, the largest 32-bit unsigned value, is the top RAM value accepted.
  EXPECT_EQ((*list)[3].recommended_ram, 4294967295u);
  EXPECT_EQ((*list)[3].azlink_name, "https://s");
}

TEST(PackListReader, RejectsBrokenRecords) {
  struct Case {
    const char* json;
    const char* needle;
  };
  // "Name" does not count as name. Two spellings of one field are a duplicate, reported under the
  // field's own name. RAM must be a whole number from 0 to 4294967295, so 8192.0, -1, 4294967296
  // and "8192" all fail. Arrays of 2 or 8 items are the wrong length.
  const Case cases[] = {
      {R"([{"name":"a"}])", "missing field `display_name`"},
      {R"([{"display_name":"A"}])", "missing field `name`"},
      {R"([{"Name":"a","display_name":"A"}])", "missing field `name`"},
      {R"([{"name":"a","displayName":"A","display_name":"B"}])", "duplicate field `display_name`"},
      {R"([{"name":"a","display_name":"A","azLinkName":"x","AzLinkServerName":"y"}])",
       "duplicate field `azlink_name`"},
      {R"([{"name":"a","display_name":"A","recommended_ram":8192.0}])", "invalid type"},
      {R"([{"name":"a","display_name":"A","recommended_ram":-1}])", "invalid"},
      {R"([{"name":"a","display_name":"A","recommended_ram":4294967296}])", "invalid value"},
      {R"([{"name":"a","display_name":"A","recommended_ram":"8192"}])", "invalid type"},
      {R"([{"name":null,"display_name":"A"}])", "invalid type"},
      {R"([{"name":"a","display_name":"A","description":5}])", "invalid type"},
      {R"([["a","A"]])", "invalid length"},
      {R"([["a","A",null,null,null,null,null,null]])", "invalid length"},
      {R"([5])", "struct ProfileItemDto"},
  };
  for (const auto& c : cases) {
    auto p = json::read<std::vector<ProfileItemDto>>(c.json);
    ASSERT_FALSE(p) << c.json;
    EXPECT_NE(p.error().find(c.needle), std::string::npos) << c.json << " -> " << p.error();
  }
}

// Answers are read from their bytes: a string that the record skips may hold
// any bytes, one that it keeps or matches must be UTF-8; the text form stays strict.
TEST(AnswerBytes, OnlyKeptAndMatchedStringsMustBeUtf8) {
  const std::string bad = "\xFF\xC3(\xED\xA0\x80";  // a stray byte, a cut sequence, a surrogate
  struct Case {
    const char* what;
    std::string body;
    bool reads;
  };
  const std::string pack = R"({"name":"a","display_name":"A")";
  const std::string auth = R"({"uuid":"u","name":"n","accessToken":"t")";
  // Bad bytes inside a skipped member are read past. In kept text, a matched key, the envelope
  // message, or outside any string, reading fails with a position.
  const Case cases[] = {
      {"pack list, skipped member", R"({"data":[)" + pack + R"(,"x":")" + bad + R"("}],"y":{")" + bad + R"(":[")" + bad + R"("]}})", true},
      {"pack list, kept text", R"({"data":[{"name":"a","display_name":")" + bad + R"("}]})", false},
      {"pack list, matched key", R"({"data":[)" + pack + R"(,")" + bad + R"(":1}]})", false},
      {"pack list, envelope message", R"({"data":[],"message":")" + bad + R"("})", false},
      {"pack list, outside a string", R"({"data":[]})" + bad, false},
      {"sign-in, skipped member", R"({"data":)" + auth + R"(,"skin":{"x":")" + bad + R"("}}})", true},
      {"sign-in, kept text", R"({"data":{"uuid":")" + bad + R"(","name":"n","accessToken":"t"}})", false},
  };
  for (const auto& c : cases) {
    // error_of gives an empty string on success, so error.empty() matches c.reads.
    auto error_of = [](const auto& r) { return r ? std::string() : r.error(); };
    const std::string error = std::string_view(c.what).starts_with("pack")
                                  ? error_of(read_api_response<PackList>(c.body))
                                  : error_of(read_api_response<PlayerAuthDto>(c.body));
    EXPECT_EQ(error.empty(), c.reads) << c.what << ": " << error;
    if (!c.reads) EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
    // The strict text reader rejects every body here, including the ones read_api_response
    // accepts.
    EXPECT_FALSE(json::read<ApiResponse<PackList>>(c.body)) << c.what;
  }
  // The skipped member leaves the kept pack intact.
  auto kept = read_api_response<PackList>(R"({"data":[)" + pack + R"(,"x":")" + bad + R"("}]})");
  ASSERT_TRUE(kept && kept->data && kept->data->size() == 1u);
  EXPECT_EQ((*kept->data)[0].display_name, "A");
  auto at = read_api_response<PackList>(R"({"data":[{"name":"a","display_name":"A)" + bad + R"("}]})");
  ASSERT_FALSE(at);
  // The prefix {"data":[{"name":"a","display_name":"A is 38 bytes long, so the first bad byte is
  // at column 39.
  EXPECT_EQ(at.error(), "invalid unicode code point at line 1 column 39");
}

TEST(OfflineResponseReader, NullEmptyAndMissingData) {
  // Data that is null or missing both read as no data. Blanks around the body are accepted.
  auto none = read_offline_response(R"({"data":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->data);
  auto missing = read_offline_response(" {\"other\":1} \n");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->data);
  auto empty = read_offline_response(R"({"data":[]})");
  ASSERT_TRUE(empty && empty->data);
  EXPECT_TRUE(empty->data->empty());
  // Two data keys, trailing text, or a bare array without the envelope all fail.
  EXPECT_FALSE(read_offline_response(R"({"data":[],"data":[]})"));
  EXPECT_FALSE(read_offline_response(R"({"data":[]} x)"));
  EXPECT_FALSE(read_offline_response(R"([{"name":"a","display_name":"A"}])"));
}

TEST(SignInBody, CompactSortedAndIntact) {
  const std::string login = "игрок \"q\" \\ 😀";
  const std::string password = "p\\a\"s\ts\nж";
  // Keys come out sorted (2FACode, accessToken, login, password) with no blanks between tokens.
  // accessToken is always present and empty.
  auto body = sign_in_body(login, password, "");
  // The first blank in the body must be the one right after "игрок" inside the login, so there is
  // none between tokens.
  EXPECT_EQ(body.find(' '), body.find("игрок") + std::string("игрок").size());  // only the blank inside the login
  EXPECT_LT(body.find("\"2FACode\""), body.find("\"accessToken\""));
  EXPECT_LT(body.find("\"accessToken\""), body.find("\"login\""));
  EXPECT_LT(body.find("\"login\""), body.find("\"password\""));
  auto parsed = nlohmann::json::parse(body);
  EXPECT_EQ(parsed["login"], login);
  EXPECT_EQ(parsed["password"], password);
  EXPECT_EQ(parsed["2FACode"], "");
  EXPECT_EQ(parsed["accessToken"], "");
  EXPECT_NE(body.find("😀"), std::string::npos);  // UTF-8, not \u escapes
  // This shows the exact compact form for plain input.
  EXPECT_EQ(sign_in_body("a", "b", "123456"),
            R"({"2FACode":"123456","accessToken":"","login":"a","password":"b"})");
}

TEST(TwoFactorMarkers, MatchAsTheGatewayWordsThem) {
  struct Case {
    const char* text;
    bool two_factor;
  };
  // "2FA" and "2fa" match but "2Fa" does not. The Cyrillic phrase matches both in title case and
  // in capitals.
  const Case cases[] = {
      {"Требуется 2FA", true},
      {"need 2fa code", true},
      {"Введите Код Из Приложения", true},
      {"ВВЕДИТЕ КОД ИЗ ПРИЛОЖЕНИЯ", true},
      {"only 2Fa here", false},
      {"Неверный логин или пароль", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_two_factor_text(c.text), c.two_factor) << c.text;
}

}  // namespace
}  // namespace kelvoran
