// The skin fetch: the head avatar as the acceptance test, the address order,
// the texture address as the last resort, and the two tasks' events.
#include "site_fixture.hpp"

#include "core/skin_head.hpp"
#include "net/auth.hpp"
#include "net/skin_fetch.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;
using test::SiteTest;

// Appends one RGBA group per texel to an empty pixel vector, so the result holds w*h*4 bytes in
// row-major order; a 64×64 call gives 16384 bytes.
RgbaImage solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  RgbaImage img{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), rgba.begin(), rgba.end());
  return img;
}

// Texel (x, y) starts at byte (y*width + x)*4, so (41, 8) on a 64-wide image is byte 2212. There
// is no bounds check, so callers keep x and y inside the image.
void put(RgbaImage& img, uint32_t x, uint32_t y, std::array<uint8_t, 4> rgba) {
  std::copy(rgba.begin(), rgba.end(), img.pixels.begin() + (y * img.width + x) * 4);
}

std::array<uint8_t, 4> at(const RgbaImage& img, uint32_t x, uint32_t y) {
  std::array<uint8_t, 4> out;
  std::copy_n(img.pixels.begin() + (y * img.width + x) * 4, 4, out.begin());
  return out;
}

// The face (texels 8-15, 8-15) gets red = 30·column and green = 30·row, which lets each output
// colour name its source texel. The hat (texels 40-47, 8-15) stays clear except where a case sets
// it.
TEST(SkinHead, HatOverFaceAndTheEnlargement) {
  RgbaImage skin = solid(64, 64, {0, 0, 0, 0});
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) put(skin, 8 + x, 8 + y, {uint8_t(x * 30), uint8_t(y * 30), 200, 255});
  put(skin, 40 + 1, 8 + 0, {1, 2, 3, 10});   // too transparent: the face shows
  put(skin, 40 + 2, 8 + 0, {4, 5, 6, 11});   // taken unchanged
  put(skin, 8 + 3, 8 + 0, {9, 9, 9, 0});     // transparent face under a transparent hat
  // The image is passed to skin_head_from_image directly, without PNG encoding in between.
  auto head = skin_head_from_image(skin);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->width, HEAD_AVATAR_SIZE);
  EXPECT_EQ(head->height, HEAD_AVATAR_SIZE);
  // Output columns 5-8 come from head column 1, 9-13 from column 2, 14-18 from 3.
  EXPECT_EQ(at(*head, 5, 0), (std::array<uint8_t, 4>{30, 0, 200, 255}));
  // Output column 8 is the last one taken from face column 1, so it still carries red 30.
  EXPECT_EQ(at(*head, 8, 4), (std::array<uint8_t, 4>{30, 0, 200, 255}));
  EXPECT_EQ(at(*head, 9, 0), (std::array<uint8_t, 4>{4, 5, 6, 11}));
  EXPECT_EQ(at(*head, 13, 4), (std::array<uint8_t, 4>{4, 5, 6, 11}));
  EXPECT_EQ(at(*head, 14, 0), (std::array<uint8_t, 4>{9, 9, 9, 0}));
  // The last output texel, (37, 37), comes from face texel (7, 7), giving 7·30 = 210 in both red
  // and green.
  EXPECT_EQ(at(*head, 37, 37), (std::array<uint8_t, 4>{210, 210, 200, 255}));
  // Rows split the same way as columns: output row 24 is the first from face row 5 (green 150),
  // and row 23 below is the last from row 4 (green 120).
  EXPECT_EQ(at(*head, 4, 24), (std::array<uint8_t, 4>{0, 150, 200, 255}));
  EXPECT_EQ(at(*head, 4, 23), (std::array<uint8_t, 4>{0, 120, 200, 255}));
}

// The test expects 64×32 to be accepted but 32×32 and 64×31 to be refused. The byte-level call
// decodes the PNG itself, so a solid skin gives a head of the same colour.
TEST(SkinHead, SizesAndBytes) {
  EXPECT_TRUE(skin_head_from_image(solid(64, 32, {1, 1, 1, 255})));
  EXPECT_FALSE(skin_head_from_image(solid(32, 32, {1, 1, 1, 255})));
  EXPECT_FALSE(skin_head_from_image(solid(64, 31, {1, 1, 1, 255})));
  const std::string png = test::png_bytes(solid(64, 64, {1, 2, 3, 255}));
  auto head = skin_head_avatar(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(head);
  EXPECT_EQ(at(*head, 0, 0), (std::array<uint8_t, 4>{1, 2, 3, 255}));
  const std::string html = "<html><body>" + std::string(500, 'x') + "</body></html>";
  // Text that is no image, and an empty span, both give no head.
  EXPECT_FALSE(skin_head_avatar(std::span(reinterpret_cast<const uint8_t*>(html.data()), html.size())));
  EXPECT_FALSE(skin_head_avatar({}));
}

// other_png is 64×32, so it still counts as a skin; small_png is 32×32, which the head test above
// refuses.
class Skins : public SiteTest {
 protected:
  const std::string skin_png = test::png_bytes(solid(64, 64, {10, 20, 30, 255}));
  const std::string other_png = test::png_bytes(solid(64, 32, {40, 50, 60, 255}));
  const std::string small_png = test::png_bytes(solid(32, 32, {1, 1, 1, 255}));

  std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
  // Drives the fetch coroutine to completion on this thread and returns the bytes of the skin that
  // was accepted, or nullopt.
  std::optional<std::vector<uint8_t>> fetch(std::string name, std::optional<std::string> texture = std::nullopt) {
    return test::run_sync(fetch_skin(std::move(name), std::move(texture)));
  }
};

// With the default order (site, site_eu, storage), the fetch skips site's 404 and site_eu's HTML
// page, then takes storage's PNG. A later reply for the same route must take over, so once site_eu
// serves a PNG it wins before storage is reached.
TEST_F(Skins, FirstUsableSkinWins) {
  site.reply("GET", "/api/skin-api/skins/Steve", 404, "not found", "text/plain");
  site_eu.reply("GET", "/api/skin-api/skins/Steve", 200, "<html>a page, not a picture</html>", "text/html");
  storage.reply("GET", "/api/skin-api/skins/Steve", 200, skin_png, "image/png");
  EXPECT_EQ(fetch("Steve"), bytes(skin_png));
  site_eu.reply("GET", "/api/skin-api/skins/Steve", 200, other_png, "image/png");
  EXPECT_EQ(fetch("Steve"), bytes(other_png));
  // An error status is not looked into even when the body is a skin.
  site.reply("GET", "/api/skin-api/skins/Steve", 500, skin_png, "image/png");
  EXPECT_EQ(fetch("Steve"), bytes(other_png));
}

// This runs once with the EU mirror off and once with it on. The gateway selection is reset each
// round so the flag decides the order: the two sites swap places, and storage stays last.
TEST_F(Skins, MirrorOrderAndTheEncodedName) {
  for (bool eu : {false, true}) {
    SCOPED_TRACE(eu);
    GATEWAY_SELECTION.reset_for_tests();
    USE_EU_MIRROR.store(eu);
    // The trailing * routes any name. record_host_order clears host_order, so each round sees only
    // its own requests.
    record_host_order("/api/skin-api/skins/*", [](httplib::Response& res) { res.status = 404; });
    EXPECT_EQ(fetch("Имя #1/?"), std::nullopt);
    // The name is sent as percent-encoded UTF-8. The space, '#', '/' and '?' are encoded too, so
    // the whole name stays one path segment.
    const std::string path = "/api/skin-api/skins/%D0%98%D0%BC%D1%8F%20%231%2F%3F";
    std::vector<std::string> expected = {"site", "site_eu", "storage"};
    if (eu) std::swap(expected[0], expected[1]);
    // Every host answers 404, and exactly three requests are made: one per host, with no repeats.
    ASSERT_EQ(host_order.hosts.size(), 3u);
    EXPECT_EQ(host_order.hosts, expected);
    EXPECT_EQ(host_order.targets, std::vector<std::string>(3, path));
  }
}

// The site hosts have no route for Steve, so the texture address is tried only after all three
// have been asked. A string that does not parse as an address, or one with the file scheme, gives
// nothing. A 32×32 texture is refused just as it would be from a site.
TEST_F(Skins, TextureAddressIsTheLastResort) {
  test::TestServer textures;
  textures.reply("GET", "/t/abc.png", 200, skin_png, "image/png");
  EXPECT_EQ(fetch("Steve", textures.url("/t/abc.png")), bytes(skin_png));
  EXPECT_EQ(asked("/api/skin-api/skins/Steve").size(), 3u);
  EXPECT_EQ(fetch("Steve", "not an address"), std::nullopt);
  EXPECT_EQ(fetch("Steve", "file:///etc/passwd"), std::nullopt);
  textures.reply("GET", "/t/abc.png", 200, small_png, "image/png");
  EXPECT_EQ(fetch("Steve", textures.url("/t/abc.png")), std::nullopt);
}

TEST_F(Skins, AHangingSiteEndsAtTheSkinTimeOut) {
  // The total skin budget is cut to 300 ms. The hanging site is abandoned, and site_eu's skin is
  // still returned.
  configure([](NetConfig& cfg) { cfg.skin_total_timeout = 300ms; });
  site.hang("GET", "/api/skin-api/skins/Steve");
  site_eu.reply("GET", "/api/skin-api/skins/Steve", 200, skin_png, "image/png");
  EXPECT_EQ(fetch("Steve"), bytes(skin_png));
}

// When no host has the skin, the load task sends no event at all. Once storage answers, it sends
// exactly one SkinLoaded event.
TEST_F(Skins, LoadTaskSendsOnlyAFoundSkin) {
  test::run_sync(skin_load_task("Steve", std::nullopt, channel.first));
  EXPECT_TRUE(drain().empty());
  storage.reply("GET", "/api/skin-api/skins/Steve", 200, skin_png, "image/png");
  test::run_sync(skin_load_task("Steve", std::nullopt, channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::SkinLoaded>(events[0]));
  const auto& loaded = std::get<event::SkinLoaded>(events[0]);
  EXPECT_EQ(loaded.png, bytes(skin_png));
  // Decoded here, on the task's thread: the UI only takes the picture and the head.
  EXPECT_EQ(loaded.skin, decode_received_skin(bytes(skin_png)));
  ASSERT_TRUE(loaded.skin);
  // The decoded head is the 38-texel avatar.
  EXPECT_EQ(loaded.skin->head.width, 38u);
}

// The refresh task sends exactly one SkinFetched event whether or not a skin is found. The event
// carries the given uuid; png and skin are nullopt when every host fails.
TEST_F(Skins, RefreshTaskAlwaysAnswersWithTheUuid) {
  test::run_sync(skin_refresh_task("Steve", "uuid-1", std::nullopt, channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::SkinFetched>(events[0]));
  EXPECT_EQ(std::get<event::SkinFetched>(events[0]).uuid, "uuid-1");
  EXPECT_EQ(std::get<event::SkinFetched>(events[0]).png, std::nullopt);
  EXPECT_EQ(std::get<event::SkinFetched>(events[0]).skin, std::nullopt);

  site.reply("GET", "/api/skin-api/skins/Steve", 200, skin_png, "image/png");
  test::run_sync(skin_refresh_task("Steve", "uuid-2", std::nullopt, channel.first));
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::SkinFetched>(events[0]).uuid, "uuid-2");
  EXPECT_EQ(std::get<event::SkinFetched>(events[0]).png, bytes(skin_png));
  EXPECT_TRUE(std::get<event::SkinFetched>(events[0]).skin);
}

// The sign-in answer has a null texture address, so the skin must come from the site route.
// login_task returns before the skin arrives, so the loop polls the channel every 10 ms for up to
// 10 s, stopping once two events are in.
TEST_F(Skins, SignInStartsTheSkinLoadAfterItsEvent) {
  gateway.reply("POST", std::string(SIGN_IN_PATH), 200,
                R"({"data":{"uuid":"u-1","name":"Steve","accessToken":"t","textureSkinUrl":null}})");
  site.reply("GET", "/api/skin-api/skins/Steve", 200, skin_png, "image/png");
  test::run_sync(login_task(api(), "login", "password", channel.first));
  std::vector<AppEvent> events;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : drain()) events.push_back(std::move(e));
    std::this_thread::sleep_for(10ms);
  }
  // Exactly two events must arrive, with SignedIn strictly before SkinLoaded.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<event::SignedIn>(events[0]));
  ASSERT_TRUE(std::holds_alternative<event::SkinLoaded>(events[1]));
  EXPECT_EQ(std::get<event::SkinLoaded>(events[1]).png, bytes(skin_png));
}

}  // namespace
}  // namespace kelvoran
