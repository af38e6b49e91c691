// The account's skin: received skins applied to the figure, the head upload
// of the next frame, the skin cache file, and the start-up steps that read it.
#include "launcher/account_skin.hpp"

#include "app_fixture.hpp"
#include "core/project_dirs.hpp"
#include "launcher/launcher_app.hpp"
#include "skins/skin_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, because
// the failed stream yields no characters.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Skin bytes as a task delivers them: decoded where they arrived.
void receive(LauncherApp& app, const std::string& bytes) {
  // Decodes the bytes and applies them in one call, as the task that received them would, and lets
  // the cache file default to the project's skin cache path.
  apply_skin_bytes(app, as_bytes(bytes), decode_received_skin(as_bytes(bytes)));
}
// Same as above, with an explicit cache path; std::nullopt means there is nowhere to write, and
// the skin must still apply.
void receive(LauncherApp& app, const std::string& bytes, const std::optional<fs::path>& cache) {
  apply_skin_bytes(app, as_bytes(bytes), decode_received_skin(as_bytes(bytes)), cache);
}

// A one-colour 64 x 64 skin with one region cleared to fully transparent; the tests expect the
// figure to be marked slim for this picture and not for a fully filled one.
RgbaImage slim_skin(Rgba colour) {
  RgbaImage img = filled_image(64, 64, colour);
  fill_rect(img, 46, 47, 52, 63, {0, 0, 0, 0});
  return img;
}

// Each test gets an empty temporary home, so the project folders and the skin cache path resolve
// inside it, and a fake toolkit that records texture uploads.
class AccountSkinTest : public testing::Test {
 protected:
  TempHome home_;
  FakeToolkit tk;
};

}  // namespace

TEST_F(AccountSkinTest, ReceivedSkinReachesFigureCacheAndHeadTexture) {
  LauncherApp app(tk, {"launcher"});
  reset_account_skin_view(app);
  FakeClock clock;
  // Installing the clock also sets the figure's last interaction to the fake now, so the idle turn
  // cannot start during the test.
  clock.install(app);
  // Non-default view values, to check that a new skin replaces only the picture and not the
  // figure's yaw and zoom.
  app.account_skin_view.model.yaw = 77.0f;
  app.account_skin_view.model.zoom = 1.5f;

  // Through the dispatcher, as the sign-in's skin load delivers it. A JPEG is
  // cached as the JPEG it was, not re-encoded.
  const std::string jpeg = jpeg_bytes(filled_image(64, 64, {200, 10, 10, 255}));
  // The event carries both the bytes and the decode result made by the sender; the dispatcher
  // applies them in process_events.
  app.event_tx.try_send(AppEvent{event::SkinLoaded{byte_vector(jpeg), decode_received_skin(as_bytes(jpeg))}});
  app.process_events(tk);

  const fs::path cache = *project_dirs() / "skin_cache.png";
  EXPECT_EQ(cache, skin_cache_path());
  EXPECT_EQ(read_all(cache), jpeg);
  // A write that left a ".tmp" sibling of the cache file behind would fail here.
  EXPECT_FALSE(fs::exists(fs::path(cache) += ".tmp"));
  EXPECT_EQ(app.account_skin_view.model.image.width, 64u);
  EXPECT_FALSE(app.account_skin_view.model.slim);
  EXPECT_EQ(app.account_skin_view.model.yaw, 77.0f);  // the figure keeps its view state
  EXPECT_EQ(app.account_skin_view.model.zoom, 1.5f);
  // The head is only prepared while events are handled; its upload waits for the next begin_frame.
  ASSERT_TRUE(app.pending_skin_head);
  EXPECT_EQ(app.pending_skin_head->width, 38u);

  // A second skin before the frame replaces the waiting head and the file.
  const std::string png = png_bytes(slim_skin({1, 2, 3, 255}));
  receive(app, png);
  EXPECT_EQ(read_all(cache), png);
  EXPECT_TRUE(app.account_skin_view.model.slim);
  ASSERT_TRUE(app.pending_skin_head);
  // The slim skin is one colour except its cleared region, so the head's top-left texel carries
  // that colour.
  EXPECT_EQ(texel(*app.pending_skin_head, 0, 0), (Rgba{1, 2, 3, 255}));

  // One frame takes the waiting head and uploads it once with nearest filtering; two received
  // skins still give a single upload because the second replaced the first.
  app.begin_frame(tk);
  EXPECT_FALSE(app.pending_skin_head);
  ASSERT_EQ(tk.uploads.size(), 1u);
  EXPECT_EQ(tk.uploads[0].name, "skin_head_runtime");
  EXPECT_EQ(tk.uploads[0].filter, TextureFilter::Nearest);
  ASSERT_TRUE(app.skin_head_texture);
  EXPECT_EQ(app.skin_head_texture->width(), 38u);
}

TEST_F(AccountSkinTest, TheUiTakesWhatTheSenderDecoded) {
  LauncherApp app(tk, {"launcher"});
  reset_account_skin_view(app);
  // The bytes are not looked at again: only written to the cache as they came.
  const RgbaImage red = filled_image(64, 64, {200, 0, 0, 255});
  std::optional<DecodedSkin> decoded = decode_received_skin(as_bytes(png_bytes(red)));
  ASSERT_TRUE(decoded);
  app.event_tx.try_send(AppEvent{event::SkinLoaded{byte_vector("bytes as received"), decoded}});
  app.process_events(tk);
  EXPECT_EQ(app.account_skin_view.model.image, red);
  EXPECT_EQ(read_all(*skin_cache_path()), "bytes as received");
  ASSERT_TRUE(app.pending_skin_head);
  EXPECT_EQ(*app.pending_skin_head, decoded->head);

  // Bytes that the sender could not decode change nothing, whatever they are.
  app.pending_skin_head.reset();
  // Valid skin bytes with a std::nullopt decode result: neither the picture nor the head may
  // change.
  app.event_tx.try_send(AppEvent{event::SkinLoaded{byte_vector(png_bytes(slim_skin({1, 2, 3, 255}))), std::nullopt}});
  app.process_events(tk);
  EXPECT_EQ(app.account_skin_view.model.image, red);
  EXPECT_FALSE(app.pending_skin_head);
}

TEST_F(AccountSkinTest, BytesWithoutAHeadChangeNothing) {
  LauncherApp app(tk, {"launcher"});
  reset_account_skin_view(app);
  const std::string first = png_bytes(filled_image(64, 32, {9, 9, 9, 255}));
  receive(app, first);
  // Cleared so that each bad input below can be checked for not preparing a head.
  app.pending_skin_head.reset();
  const SkinModel before = app.account_skin_view.model;
  const fs::path cache = *skin_cache_path();
  ASSERT_EQ(read_all(cache), first);

  const std::string good = png_bytes(filled_image(64, 64, {1, 1, 1, 255}));
  // Too small, not an image, a truncated PNG, a header claiming a huge size, empty bytes and a 64
  // x 48 picture; none may touch the picture, the head or the cache file.
  for (const std::string& bad : {png_bytes(filled_image(32, 32, {1, 1, 1, 255})), std::string("<html>404</html>"),
                                 good.substr(0, 100), png_header_only(100'000, 100'000), std::string(),
                                 png_bytes(filled_image(64, 48, {1, 1, 1, 255}))}) {
    receive(app, bad);
    EXPECT_EQ(app.account_skin_view.model.image, before.image);
    EXPECT_FALSE(app.pending_skin_head);
    EXPECT_EQ(read_all(cache), first);
  }
}

TEST_F(AccountSkinTest, FailedCacheWriteIsIgnored) {
  LauncherApp app(tk, {"launcher"});
  reset_account_skin_view(app);
  TempDir dir;
  // A non-empty folder at the cache path cannot be replaced by a file, so the cache write fails.
  fs::create_directories(dir / "skin_cache.png" / "inside");  // a folder where the file should be
  const std::string png = png_bytes(slim_skin({4, 5, 6, 255}));
  receive(app, png, dir / "skin_cache.png");
  // The failed write leaves the folder in place and is not reported; the skin and head below still
  // apply.
  EXPECT_TRUE(fs::is_directory(dir / "skin_cache.png"));
  EXPECT_TRUE(app.account_skin_view.model.slim);
  EXPECT_TRUE(app.pending_skin_head);

  // Unknown launcher folders: nothing is written, the skin still applies.
  app.pending_skin_head.reset();
  receive(app, png, std::nullopt);
  EXPECT_TRUE(app.pending_skin_head);
}

TEST_F(AccountSkinTest, StartUpReadsTheCachedSkin) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool picture_replaced;
    bool head_texture;
  };
  const RgbaImage cached = slim_skin({30, 40, 50, 255});
  // Each case prepares the cache path before start-up and says whether the picture and the head
  // texture should come from it.
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, false, false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, false, false},
      {"not an image", [](const fs::path& p) { write_file(p, "garbage"); }, false, false},
      {"hostile header", [](const fs::path& p) { write_file(p, png_header_only(100'000, 100'000)); }, false, false},
      {"32 x 32 picture: no skin", [](const fs::path& p) { write_file(p, png_bytes(filled_image(32, 32, {7, 7, 7, 255}))); },
       false, false},
      {"16384 x 2048 picture: no skin, refused from its header",
       [](const fs::path& p) { write_file(p, png_header_only(16384, 2048)); }, false, false},
      {"a skin", [&](const fs::path& p) { write_file(p, png_bytes(cached)); }, true, true},
  };
  for (const Case& c : cases) {
    // A fresh home and toolkit per case, so one case's cache file and uploads cannot leak into the
    // next.
    TempHome home;
    FakeToolkit toolkit;
    const fs::path cache = *skin_cache_path();
    // The cache's parent folder is created here so every prepare step can write or create at the
    // path itself.
    fs::create_directories(cache.parent_path());
    c.prepare(cache);
    // The start-up steps as the window wires them.
    StartupHooks hooks;
    // The view is reset before the cached skin is read, in the order the window wires the hooks.
    hooks.skin_view = [](LauncherApp& a, ToolkitContext&) { reset_account_skin_view(a); };
    hooks.cached_account_skin = [](LauncherApp& a, ToolkitContext& ctx) { load_cached_account_skin(a, ctx); };
    // Taken before construction so the check below proves the last interaction was stamped during
    // start-up.
    const auto before = std::chrono::steady_clock::now();
    LauncherApp app(toolkit, {"launcher"}, hooks);
    const SkinModel& model = app.account_skin_view.model;
    EXPECT_EQ(model.image != default_skin_image(), c.picture_replaced) << c.name;
    // The view values are the same in every case, whether or not a cached skin was found.
    EXPECT_EQ(model.yaw, 25.0f) << c.name;
    EXPECT_EQ(model.pitch, 6.0f) << c.name;
    EXPECT_EQ(model.zoom, 1.0f) << c.name;
    EXPECT_GE(model.last_interaction, before) << c.name;
    EXPECT_EQ(app.skin_head_texture.has_value(), c.head_texture) << c.name;
    if (c.head_texture) {
      EXPECT_EQ(model.image, cached);
      EXPECT_TRUE(model.slim);
      // Named apart from the runtime head upload, "skin_head_runtime", so the two sources can be
      // told apart.
      EXPECT_EQ(app.skin_head_texture->name(), "skin_head_cached");
      bool nearest = false;
      // Searches all uploads, because start-up may upload other textures besides the head.
      for (const auto& u : toolkit.uploads) nearest |= u.name == "skin_head_cached" && u.filter == TextureFilter::Nearest;
      EXPECT_TRUE(nearest);
    }
  }
}

TEST_F(AccountSkinTest, IdleFigureTurnsHalfADegreePerFrame) {
  LauncherApp app(tk, {"launcher"});
  reset_account_skin_view(app);
  FakeClock clock;
  clock.install(app);
  SkinModel& figure = app.account_skin_view.model;

  // Exactly 2 s after the last interaction the figure still rests; the turn starts only after more
  // than 2 s.
  clock.advance(std::chrono::seconds(2));  // exactly 2 s: still resting
  app.begin_frame(tk);
  EXPECT_EQ(figure.yaw, 25.0f);

  clock.advance(std::chrono::milliseconds(1));
  app.begin_frame(tk);
  // Two frames add 0.5 each, 25 + 0.5 + 0.5 = 26, whatever time passes between them.
  app.begin_frame(tk);  // per frame, not per unit of time
  EXPECT_EQ(figure.yaw, 26.0f);

  // 359.75 + 0.5 = 360.25, which wraps to 0.25.
  figure.yaw = 359.75f;
  app.begin_frame(tk);
  EXPECT_FLOAT_EQ(figure.yaw, 0.25f);

  // A turn by the user rests the figure for another 2 s.
  figure.last_interaction = clock.mono;
  app.begin_frame(tk);
  EXPECT_FLOAT_EQ(figure.yaw, 0.25f);
}
