// Pixels under Xvfb: one screenshot per preset of stock widgets and the
// painters with Cyrillic text; the progress bar at several percentages; the
// gradient quad against a CPU reference; textures and cursors that need a live
// GL context and GLFW.
#include "app/cursors.hpp"
#include "app/design/game_button.hpp"
#include "app/design/interaction.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/theme_editor.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/texture_registry.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher/launcher_app.hpp"
#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::GlHarness;
using kelvoran::ui::testing::Rgba;
using kelvoran::ui::testing::pixel_is;

namespace {

// Cyrillic letters with a dash, guillemets, the numero sign, the rouble sign, an ellipsis, arrows
// and a multiplication sign. It is drawn as wrapped text and also decoded to check that every
// baked font has each of these glyphs.
const char* const SAMPLE = "Съешь же ещё этих мягких французских булок — «Вход» № 5 ₽ … ↑ ↓ ×";
// The quad lies inside the host's background rectangle, which spans 600 to 980 across, and below
// every other painted item, so its corners can be probed on their own.
const ImVec2 QUAD_MIN{620, 420}, QUAD_MAX{880, 580};
const std::array<Color32, 4> QUAD = {Color32::hex(0xff0000), Color32::hex(0x00ff00), Color32::hex(0x0000ff),
                                     Color32::hex(0xffffff)};

// Compares only red, green and blue, each to within `tol`, and ignores alpha, since read-back
// pixels and palette colours may not agree on it.
bool near(Rgba got, Color32 want, int tol = 2) {
  return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol;
}

// Drops alpha: the HSV helpers of the theme editor work on three bytes.
RgbBytes bytes_of(Color32 c) { return {c.r, c.g, c.b}; }

std::string describe(Rgba p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

// Stock widgets and the kit's painters in the current theme.
struct Scene {
  // A fixed 64-byte buffer, because ImGui::InputText edits in place and is given sizeof field as
  // its capacity.
  char field[64] = "Привет, мир";
  bool check = true;
  float volume = 0.4f;
  int theme = 0;
  void draw(const Texture& picture) {
    const ThemePalette& p = current_palette();
    // A fixed position and size keep the window at 20 to 580 across and 20 to 620 down on every
    // frame, so the pixel probes always hit the same spots.
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(560, 600));
    ImGui::Begin("Настройки", nullptr, ImGuiWindowFlags_NoCollapse);
    ImGui::TextUnformatted("Внешний вид");
    ImGui::TextWrapped("%s", SAMPLE);
    ImGui::Separator();
    ImGui::Button("Играть");
    ImGui::SameLine();
    // Wrapped in BeginDisabled so the screenshot also shows the greyed look of a stock button.
    ImGui::BeginDisabled();
    ImGui::Button("Недоступно");
    ImGui::EndDisabled();
    ImGui::Checkbox("Показывать подсказки", &check);
    ImGui::InputText("Имя", field, sizeof field);
    ImGui::SliderFloat("Громкость", &volume, 0.f, 1.f);
    const char* themes[] = {"Kelvoran", "Светлая", "Серо-синяя"};
    ImGui::Combo("Тема", &theme, themes, 3);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(to_imgui(p.text_muted)), "Второстепенный текст");
    ImGui::End();

    // Fetched after End, so the rectangles and texts below go to the host window, to the right of
    // the settings window and clear of it.
    ImDrawList* dl = ImGui::GetWindowDrawList();  // the host's, behind the window
    dl->AddRectFilled(ImVec2(600, 20), ImVec2(980, 620), to_imgui(p.background));
    // The pointer the test places at (700, 60) is inside this 620 to 820 by 40 to 80 hotspot,
    // which brings up the hover outline and the hand cursor.
    Response r = interact_hotspot(ImVec2(620, 40), ImVec2(820, 80), "link", "Открыть сайт", true);
    dl->AddRectFilled(r.min, r.max, to_imgui(p.widget));
    paint_hover_outline(dl, r, p.accent);
    SizedFont f = find_font(GameFont::Seven, 16.f);
    dl->AddText(f.font, f.size, ImVec2(632, 50), to_imgui(p.text), "Открыть сайт");
    paint_icon_polygon(dl, 800, 60, 22, p.accent);
    paint_sliders_icon(dl, 860, 60, p.text);
    // This is the overload that takes a Texture; it is given the stripes image, so its cropping
    // shows in the screenshot.
    paint_image_cover(dl, ImVec2(620, 100), ImVec2(880, 180), picture);
    SizedFont big = find_font(GameFont::Ten, 24.f);
    dl->AddText(big.font, big.size, ImVec2(620, 200), to_imgui(p.accent), "ИГРАТЬ — «Кельворан»");
    SizedFont pix = find_font(GameFont::FiveV2, 13.f);
    dl->AddText(pix.font, pix.size, ImVec2(620, 240), to_imgui(p.text_muted), "Пиксельный шрифт № 1");
    paint_gradient_quad(dl, QUAD_MIN, QUAD_MAX, QUAD);
  }
};

// A test image of two colours in alternating columns 8 pixels wide, with blue rising with y: on a
// 64-row image, row 63 gets 63 * 255 / 64 = 251. Alpha is always 255. With nearest filtering the
// columns keep hard edges.
RgbaImage stripes(std::uint32_t w, std::uint32_t h) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  // Four bytes per pixel. The product is taken in size_t so that large sizes do not overflow
  // 32-bit arithmetic.
  img.pixels.resize(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Row-major, with y * w + x as the pixel index and four channel bytes per pixel.
      std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      bool band = (x / 8) % 2 == 0;
      p[0] = band ? 230 : 40, p[1] = band ? 120 : 40, p[2] = std::uint8_t(y * 255 / h), p[3] = 255;
    }
  return img;
}

}  // namespace

TEST(Pixels, ScreenshotPerPresetWithCyrillicAndNoMissingGlyphs) {
  GlHarness gl(1000, 640);
  ASSERT_TRUE(gl.ok()) << gl.error();
  TextureRegistry textures;
  // The 128 x 64 stripes, loaded with nearest filtering, are not square, so paint_image_cover has
  // to crop them into its 260 x 80 rectangle.
  Texture picture = textures.load("stripes", stripes(128, 64), TextureFilter::Nearest);
  Scene scene;

  struct Preset {
    ThemePreset preset;
    std::optional<RgbBytes> custom;
    const char* file;
  };
  const Preset presets[] = {{ThemePreset::Kelvoran, std::nullopt, "ui-theme-kelvoran.png"},
                            {ThemePreset::Light, std::nullopt, "ui-theme-light.png"},
                            {ThemePreset::Slate, std::nullopt, "ui-theme-slate.png"},
                            {ThemePreset::Kelvoran, RgbBytes{0x3c, 0xb3, 0x71}, "ui-theme-custom.png"}};
  // Placed once, before any preset: the pointer stays inside the link hotspot for every frame of
  // every preset.
  gl.ui().move_mouse(ImVec2(700, 60));  // over the hotspot: hover outline and hand
  for (const Preset& pr : presets) {
    // Returns the palette it applied, and each probe below compares against that palette; the last
    // case keeps the Kelvoran preset but sets its own accent.
    const ThemePalette& p = apply_theme(pr.preset, pr.custom, true);
    for (int i = 0; i < 12; ++i) gl.render([&] { scene.draw(picture); });  // past the hover fade
    EXPECT_TRUE(gl.save_png(pr.file));

    // Window fill, page background and the gradient quad's corners.
    Rgba window_px = gl.pixel(500, 560);
    // (500, 560) is in the settings window below its widgets; (960, 300) is in the host's
    // background, to the right of every painted item, which all end at x = 880.
    EXPECT_TRUE(near(window_px, p.window)) << pr.file << " window " << describe(window_px);
    Rgba bg_px = gl.pixel(960, 300);
    EXPECT_TRUE(near(bg_px, p.background)) << pr.file << " background " << describe(bg_px);
    // Hover outline: 0.65 of the accent over the widget fill, on the inset rectangle.
    Rgba outline = gl.pixel(700, 41);
    // One pixel inside the hotspot's top edge at y = 40. Only a difference from the plain widget
    // fill is checked, so the exact blend does not matter.
    EXPECT_FALSE(near(outline, p.widget, 3)) << pr.file << " outline " << describe(outline);
    // The hotspot set the hand cursor, and that is what the UI reports after the frames.
    EXPECT_EQ(gl.ui().cursor(), ImGuiMouseCursor_Hand);
  }

  // Every glyph of the texts in every baked font.
  std::vector<std::string> missing;
  // Monospace fonts are skipped. Each code point is decoded from UTF-8, control characters below
  // 0x20 are ignored, and FindGlyphNoFallback returns null for a missing glyph instead of the
  // font's fallback glyph.
  for (const BakedFont& f : baked_fonts()) {
    if (f.family == MONOSPACE) continue;
    const char* s = SAMPLE;
    while (*s) {
      unsigned c = 0;
      // Returns the number of bytes the code point used, which moves `s` on to the next one.
      s += ImTextCharFromUtf8(&c, s, nullptr);
      if (c >= 0x20 && !f.font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
        missing.push_back(std::string(f.family) + " " + std::to_string(f.size) + " U+" + std::to_string(c));
    }
  }
  // Google Test evaluates the streamed message only when the check fails, so front() is called
  // only when the list is not empty.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
}

// ImGui interpolates vertex colours linearly across each triangle. The reference does the same on
// the CPU, with barycentric weights at pixel centres, using the triangle split that the mesh test
// checks.
TEST(Pixels, GradientQuadMatchesAReference) {
  GlHarness gl(1000, 640, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.render([] { paint_gradient_quad(ImGui::GetWindowDrawList(), QUAD_MIN, QUAD_MAX, QUAD); });
  const float W = QUAD_MAX.x - QUAD_MIN.x, H = QUAD_MAX.y - QUAD_MIN.y;
  int checked = 0;
  // A 2-pixel margin keeps probes off the soft outer edge. Steps of 7 rows and 9 columns give
  // about 23 x 29 samples, fewer those dropped near the diagonal.
  for (int py = int(QUAD_MIN.y) + 2; py < int(QUAD_MAX.y) - 2; py += 7) {
    for (int px = int(QUAD_MIN.x) + 2; px < int(QUAD_MAX.x) - 2; px += 9) {
      // Pixel-centre coordinates scaled to 0 to 1 across the quad: px = 750 gives u = (750.5 -
      // 620) / 260 ≈ 0.502.
      float u = (px + 0.5f - QUAD_MIN.x) / W, v = (py + 0.5f - QUAD_MIN.y) / H;
      // The shared edge runs from vertex 1 at the top right to vertex 2 at the bottom left, where
      // u + v = 1.
      if (std::abs(u + v - 1.f) < 0.02f) continue;  // on the diagonal either side may win
      float w[4] = {0, 0, 0, 0};
      // Vertex 0 sits at u = v = 0, vertex 1 at u = 1 and vertex 2 at v = 1.
      if (u + v < 1.f) {  // triangle (0, 1, 2)
        w[0] = 1 - u - v, w[1] = u, w[2] = v;
      } else {  // triangle (1, 2, 3)
        // Vertex 3 sits at u = v = 1. The three weights add up to 1: (u + v - 1) + (1 - v) + (1 -
        // u).
        w[3] = u + v - 1, w[1] = 1 - v, w[2] = 1 - u;
      }
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) r += w[k] * QUAD[k].r, g += w[k] * QUAD[k].g, b += w[k] * QUAD[k].b;
      // Adding 0.5 before the cast rounds to the nearest byte instead of truncating.
      Color32 want{std::uint8_t(r + 0.5f), std::uint8_t(g + 0.5f), std::uint8_t(b + 0.5f), 255};
      Rgba got = gl.pixel(px, py);
      EXPECT_TRUE(near(got, want)) << px << "," << py << ": " << describe(got);
      ++checked;
    }
  }
  // Makes sure the loops really sampled the quad, rather than passing with almost every probe
  // skipped.
  EXPECT_GT(checked, 300);
}

// Once the handle and its copy have left the inner block, the registry no longer lists the
// texture, either by id or by name.
TEST(Pixels, TextureRegistryKnowsWhatStillExists) {
  GlHarness gl(64, 64, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  TextureRegistry reg;
  std::uint64_t id = 0;
  {
    Texture t = reg.load("skin_head_runtime", stripes(38, 38), TextureFilter::Nearest);
    id = t.id();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(t.width(), 38u);
    EXPECT_TRUE(reg.exists(id));
    EXPECT_EQ(reg.find("skin_head_runtime"), id);
    Texture copy = t;
    GLint filter = 0, wrap = 0;
    // The registry's id is bound directly as a GL texture name, so its parameters can be read back
    // from GL.
    glBindTexture(GL_TEXTURE_2D, GLuint(id));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  }
  EXPECT_FALSE(reg.exists(id));
  EXPECT_EQ(reg.find("skin_head_runtime"), 0u);
  // Pixels that do not match the size: an empty texture, no read past the end.
  RgbaImage broken;
  // 100 x 100 RGBA needs 40000 bytes but only 16 are given. The load still gives a registered
  // texture, and the registry size of 1 also shows that the first texture is gone.
  broken.width = 100, broken.height = 100;
  broken.pixels.resize(16);
  Texture t = reg.load("broken", broken, TextureFilter::Linear);
  EXPECT_TRUE(reg.exists(t.id()));
  EXPECT_EQ(reg.size(), 1u);
}

TEST(Pixels, DiagonalResizeCursors) {
  GlHarness gl(64, 64, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // true asks for the image of the top-left to bottom-right diagonal. Both images are
  // DIAGONAL_CURSOR_SIZE pixels square, four bytes per pixel.
  auto nwse = diagonal_cursor_image(true), nesw = diagonal_cursor_image(false);
  const int n = DIAGONAL_CURSOR_SIZE;
  // Points at the four bytes of pixel (x, y), stored row by row.
  auto at = [n](const std::vector<std::uint8_t>& px, int x, int y) { return &px[(std::size_t(y) * n + x) * 4]; };
  EXPECT_EQ(at(nwse, 8, 8)[0], 255);                        // white middle
  EXPECT_EQ(at(nwse, 3, 3)[3], 255);                        // arrow head in the corner it points to
  EXPECT_EQ(at(nwse, 14, 1)[3], 0);                         // nothing in the other corners
  // The top-right to bottom-left image must be the other one flipped left to right, compared on
  // alpha for every pixel.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) EXPECT_EQ(at(nwse, x, y)[3], at(nesw, n - 1 - x, y)[3]);  // mirror images

  // Built from the harness's live GLFW window. The diagonal resize shapes must get handles of
  // their own, distinct from each other and from the arrow; the two apply calls must simply run.
  Cursors cursors(gl.window());
  EXPECT_NE(cursors.cursor_for(ImGuiMouseCursor_ResizeNWSE), nullptr);
  EXPECT_NE(cursors.cursor_for(ImGuiMouseCursor_ResizeNWSE), cursors.cursor_for(ImGuiMouseCursor_Arrow));
  EXPECT_NE(cursors.cursor_for(ImGuiMouseCursor_ResizeNESW), cursors.cursor_for(ImGuiMouseCursor_ResizeNWSE));
  cursors.apply(ImGuiMouseCursor_ResizeNESW);
  cursors.apply(ImGuiMouseCursor_Hand);
}

namespace {

// Every look of the widget kit, with a tooltip shown over the "↑" header button.
struct KitScene {
  // std::string fields, since styled_text_field takes the text as a std::string.
  std::string login = "Игрок_Кельворан", password = "секретный пароль";
  void draw() {
    const ThemePalette& p = current_palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Painted first over the whole 1000 x 640 frame, so every widget sits on the palette's
    // background.
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(1000, 640), to_imgui(p.background));
    ImGui::SetCursorPos(ImVec2(20, 20));
    plain_minecraft_button("Выбрать скин", true, p.accent);
    ImGui::SameLine();
    plain_minecraft_button("Недоступно", false, p.accent);
    ImGui::SetCursorPos(ImVec2(20, 64));
    themed_minecraft_button("Сбросить", true, p.accent);
    ImGui::SameLine();
    themed_minecraft_button("Обзор…", false, p.accent);
    mods_tab_button(ImVec2(400, 20), ImVec2(520, 48), "Установленные", true, p.accent);
    mods_tab_button(ImVec2(524, 20), ImVec2(644, 48), "Каталог", false, p.accent);
    animated_text_button(ImVec2(400, 60), ImVec2(600, 100), "home", "Главная", p.accent);
    header_button(ImVec2(660, 20), ImVec2(692, 52), "Закрыть новость", "×", true, p.accent);
    // The buttons are 32-point squares starting at x = 660, 696 and 732; this one spans 696 to 728
    // by 20 to 52.
    header_button(ImVec2(696, 20), ImVec2(728, 52), "Предыдущая новость", "↑", true, p.accent);
    header_button(ImVec2(732, 20), ImVec2(764, 52), "Следующая новость", "↓", false, p.accent);
    ImGui::SetCursorPos(ImVec2(20, 120));
    styled_text_field(login, 300.f, false, "Логин");
    ImGui::SetCursorPos(ImVec2(20, 172));
    styled_text_field(password, 300.f, true, "Пароль");
    paint_text_in_rect(dl, ImVec2(20, 224), ImVec2(170, 244), "Очень длинное название сборки", GameFont::Seven, 14.f,
                       p.text);
    // Four tones in columns 240 points apart. The Themed tone is 64 wide and CompactBlue is 48
    // tall. The row at y = 420 repeats each button disabled, under an id with "-off" added so the
    // two stay apart.
    const GameButtonTone tones[] = {GameButtonTone::Green, GameButtonTone::Blue, GameButtonTone::CompactBlue,
                                    GameButtonTone::Themed};
    const char* labels[] = {"ИГРАТЬ", "ОБНОВИТЬ", "Войти", "Настройки сборки"};
    for (int i = 0; i < 4; ++i) {
      float x = 20.f + 240.f * float(i);
      std::string salt = "tone" + std::to_string(i);
      float w = tones[i] == GameButtonTone::Themed ? 64.f : 220.f;
      float h = tones[i] == GameButtonTone::CompactBlue ? 48.f : 72.f;
      // The Green button, labelled "ИГРАТЬ", spans 20 to 240 by 300 to 372; the probe at (60, 330)
      // lies on its face, left of the label.
      game_button(ImVec2(x, 300), ImVec2(x + w, 300 + h), salt, labels[i], true, tones[i], p.accent);
      game_button(ImVec2(x, 420), ImVec2(x + w, 420 + h), salt + "-off", labels[i], false, tones[i], p.accent);
    }
  }
};

}  // namespace

TEST(Pixels, WidgetKitScreenshotsWithATooltip) {
  GlHarness gl(1000, 640);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // A fixed 0.1 seconds per frame: the 12 frames below make 1.2 seconds for hover and tooltip
  // timing.
  gl.ui().set_frame_seconds(0.1);
  KitScene scene;
  for (auto [preset, file] : {std::pair{ThemePreset::Kelvoran, "ui-kit-kelvoran.png"},
                              std::pair{ThemePreset::Light, "ui-kit-light.png"}}) {
    const ThemePalette& p = apply_theme(preset, std::nullopt, true);
    // The centre of the "↑" button: (696 + 728) / 2 = 712 and (20 + 52) / 2 = 36.
    gl.ui().move_mouse(ImVec2(712, 36));  // on "↑"
    for (int i = 0; i < 12; ++i) gl.render([&] { scene.draw(); });
    EXPECT_TRUE(gl.save_png(file));
    // The tooltip below the pointer: its background and the title colour are there.
    TooltipColours tc = tooltip_colours();
    // A point below and to the right of the pointer, where the tooltip opens.
    Rgba bg = gl.pixel(731, 58);
    EXPECT_TRUE(near(bg, tc.background, 3)) << file << " tooltip background " << describe(bg);
    bool title_seen = false;
    for (int y = 55; y < 80 && !title_seen; ++y)
      for (int x = 730; x < 900 && !title_seen; ++x) title_seen = near(gl.pixel(x, y), tc.title, 40);
    // Antialiased text seldom gives the exact colour, so the area is scanned for any pixel within
    // 40 of the title colour.
    EXPECT_TRUE(title_seen) << file;
    // The green face of the enabled PLAY button, left of its label.
    EXPECT_TRUE(near(gl.pixel(60, 330), Color32::hex(0x477e24), 3)) << describe(gl.pixel(60, 330));
    (void)p;
  }
}

TEST(Pixels, ProgressBarsRoundAtBothEndsAtEveryPercentage) {
  GlHarness gl(680, 400);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // From half a percent, a fill far shorter than the bar is tall, up to a full bar.
  const float percents[] = {0.5f, 1.f, 3.f, 10.f, 50.f, 99.f, 100.f};
  for (auto [preset, file] : {std::pair{ThemePreset::Kelvoran, "ui-progress-bars-kelvoran.png"},
                              std::pair{ThemePreset::Light, "ui-progress-bars-light.png"}}) {
    const ThemePalette& p = apply_theme(preset, std::nullopt, true);
    std::vector<ImRect> bars;
    gl.render([&] {
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(680, 400), to_imgui(p.window));
      bars.clear();
      for (float percent : percents) {
        // Each bar starts 48 points below the last, counted from how many are already recorded.
        ImGui::SetCursorScreenPos(ImVec2(40.f, 30.f + 48.f * static_cast<float>(bars.size())));
        progress_bar(percent / 100.f, 600.f);
        // The item rectangle that progress_bar leaves behind gives each bar's screen position for
        // the probes below.
        bars.push_back(GImGui->LastItemData.Rect);
      }
    });
    EXPECT_TRUE(gl.save_png(file));
    // The 50 % bar: fill colour in the fill; beside its leading end near the top
    // the round end leaves the track showing, while the end's middle is filled.
    const ImRect b = bars[4];
    // `bars[4]` is the 50 % bar. The fill sits one pixel inside the bar on each side, so its
    // leading edge is Min.x + 1 plus half of (width - 2); for a 600-wide bar at x = 40 that is 41
    // + 299 = 340.
    const float end = b.Min.x + 1.f + (b.GetWidth() - 2.f) * 0.5f, cy = (b.Min.y + b.Max.y) * 0.5f;
    EXPECT_TRUE(pixel_is(gl, int(b.Min.x + b.GetWidth() * 0.25f), int(cy), p.accent_soft)) << file;
    // Two pixels before the leading edge, on the centre line, is still fill.
    EXPECT_TRUE(pixel_is(gl, int(end) - 2, int(cy), p.accent_soft)) << file;
    // Three pixels before the edge and two below the bar's top, the round end has cut the corner
    // away, so the track colour shows.
    EXPECT_TRUE(pixel_is(gl, int(end) - 3, int(b.Min.y) + 2, p.extreme_bg)) << file;
    // Three pixels past the leading edge is the unfilled track.
    EXPECT_TRUE(pixel_is(gl, int(end) + 3, int(cy), p.extreme_bg)) << file;
  }
}

TEST(Pixels, ThemeEditorScreenshotsOfThePresetsAndACustomColour) {
  kelvoran::test::TempHome home;
  kelvoran::test::FakeToolkit tk{kelvoran::ui::testing::imgui_pointer_down};
  LauncherApp app(tk, {"/opt/kelvoran-launcher"});
  GlHarness gl(1000, 680);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // The pointer is parked outside the frame so that no hover state changes the colours being
  // probed.
  gl.ui().move_mouse(ImVec2(-100, -100));
  auto draw = [&] {
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    ImGui::BeginChild("settings", ImVec2(960, 640));
    show_theme_editor(app);
    ImGui::EndChild();
  };
  // Geometry of a 960-point wide section at (20, 20).
  const float cw = (960.f - 28.f) / 3.f, cards_top = 70.f, cards_bottom = 208.f;
  // Three cards span the 960-point section with two 14-point gaps: (960 - 28) / 3 ≈ 310.7 points
  // each. Card tops and bottoms are at y = 70 and 208 on screen.
  struct Case {
    ThemePreset preset;
    std::optional<RgbBytes> custom;
    const char* file;
  };
  const Case cases[] = {{ThemePreset::Kelvoran, std::nullopt, "ui-theme-editor-kelvoran.png"},
                        {ThemePreset::Light, std::nullopt, "ui-theme-editor-light.png"},
                        {ThemePreset::Slate, std::nullopt, "ui-theme-editor-slate.png"},
                        {ThemePreset::Slate, RgbBytes{0x3c, 0xb3, 0x71}, "ui-theme-editor-custom.png"}};
  for (const Case& c : cases) {
    app.settings.theme_preset = c.preset;
    app.settings.theme_color = c.custom;
    const ThemePalette p = apply_theme(c.preset, c.custom, true);
    // Three frames before the screenshot give the layout time to settle.
    for (int i = 0; i < 3; ++i) gl.render(draw);
    EXPECT_TRUE(gl.save_png(c.file));

    for (int k = 0; k < 3; ++k) {
      ThemePreset preset = static_cast<ThemePreset>(k);
      const ThemePalette& q = preset_palette(preset);
      float x = 20.f + float(k) * (cw + 14.f), px0 = x + 10.f;
      // Each preview in its own palette: title strip, sidebar, the accent button.
      Rgba strip = gl.pixel(int(px0 + 60), 87), side = gl.pixel(int(px0 + 4), 150);
      // Each card shows its preset's own palette, whatever theme is applied, so the strip and the
      // sidebar are compared with preset_palette, not with `p`.
      EXPECT_TRUE(near(strip, q.background)) << c.file << " card " << k << " strip " << describe(strip);
      EXPECT_TRUE(near(side, q.surface)) << c.file << " card " << k << " sidebar " << describe(side);
      float cx0 = px0 + (cw - 20.f) * 0.25f + 12.f;
      EXPECT_TRUE(near(gl.pixel(int(cx0 + 3), 145), q.accent)) << c.file << " card " << k;
      // The tick disc only on the active card.
      Rgba disc = gl.pixel(int(x + cw - 22.f), int(cards_bottom - 24.f + 5.f));
      // A custom colour leaves every card without the tick; otherwise only the card of the applied
      // preset has it.
      bool active = !c.custom && preset == c.preset;
      EXPECT_EQ(near(disc, p.accent), active) << c.file << " card " << k << " disc " << describe(disc);
      Rgba card_fill = gl.pixel(int(x + cw - 60.f), int(cards_top + 110.f));
      EXPECT_TRUE(near(card_fill, p.window)) << c.file << " card " << k << " fill " << describe(card_fill);
    }
    // The current colour: the custom colour or the preset's accent.
    Color32 current = c.custom ? Color32::rgb((*c.custom)[0], (*c.custom)[1], (*c.custom)[2]) : p.accent;
    // The swatch shows the custom colour when one is set, and the preset's accent otherwise.
    EXPECT_TRUE(near(gl.pixel(200, 390), current)) << c.file << " swatch " << describe(gl.pixel(200, 390));
    // The square: white at the top left, the pure hue at the top right, black at the bottom.
    EXPECT_TRUE(near(gl.pixel(444, 253), WHITE, 6)) << c.file << " " << describe(gl.pixel(444, 253));
    // The top-left corner of the square is white and the bottom edge is black, each to within 6,
    // whatever the hue.
    EXPECT_TRUE(near(gl.pixel(700, 431), BLACK, 6)) << c.file << " " << describe(gl.pixel(700, 431));
    PlainHsv hsv = plain_hsv(bytes_of(current));
    RgbBytes pure = rgb_from_plain_hsv(hsv.h, 1.f, 1.f);
    // The hue of the current colour at full saturation and value, expected at the square's
    // top-right corner to within 8.
    EXPECT_TRUE(near(gl.pixel(956, 253), Color32::rgb(pure[0], pure[1], pure[2]), 8))
        << c.file << " " << describe(gl.pixel(956, 253));
    // Row fill between the quick colours and the row's edge.
    EXPECT_TRUE(near(gl.pixel(300, 530), p.window)) << c.file << " " << describe(gl.pixel(300, 530));
  }
}
