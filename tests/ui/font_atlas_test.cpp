// The launcher's font atlas: every baked font, whichever thread rasterised it,
// draws from the one texture the backend uploads, each glyph on its own texels.
#include "app/fonts.hpp"
#include "headless_ui.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kelvoran::ui;
using kelvoran::ui::testing::HeadlessUi;

namespace {

// A texture coordinate as a texel edge, or -1 when it falls between texels.
int texel_of(float uv, int size) {
  // Converts the coordinate to texel units. For example, uv 0.25 on a 512-wide texture gives
  // 128.0.
  const float t = uv * static_cast<float>(size);
  const float whole = std::round(t);
  // Anything more than 1/1000 of a texel off a whole number counts as between texels. For example,
  // 128.05 gives -1.
  return std::abs(t - whole) < 1e-3f ? static_cast<int>(whole) : -1;
}

}  // namespace

TEST(FontAtlas, EveryFontDrawsFromTheOneTextureWithItsOwnSettings) {
  HeadlessUi ui;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const std::vector<BakedFont> baked = baked_fonts();
  // The baked list and the atlas must match one for one, so no font sits in a second atlas.
  ASSERT_EQ(static_cast<int>(baked.size()), atlas->Fonts.Size);
  for (const BakedFont& b : baked) {
    // Each failure below is labelled with the font's family and size.
    SCOPED_TRACE(fmt::format("{} {}", b.family, b.size));
    // Pointing back at this atlas means the font draws from its single texture.
    EXPECT_EQ(b.font->ContainerAtlas, atlas);
    EXPECT_NE(std::find(atlas->Fonts.begin(), atlas->Fonts.end(), b.font), atlas->Fonts.end());
    ASSERT_NE(b.font->ConfigData, nullptr);
    // The config must lie inside the atlas's own config array, not in storage copied from
    // elsewhere.
    EXPECT_GE(b.font->ConfigData, atlas->ConfigData.begin());
    EXPECT_LT(b.font->ConfigData, atlas->ConfigData.end());
    // Every config entry of the font must name this same font as its destination.
    for (int i = 0; i < b.font->ConfigDataCount; ++i) EXPECT_EQ(b.font->ConfigData[i].DstFont, b.font);
    EXPECT_EQ(b.font->FontSize, b.size);
    const std::string name = b.font->GetDebugName();
    // The monospace family is ImGui's built-in font, whose debug name is its file name; other
    // families are named by family.
    if (b.family == MONOSPACE)
      EXPECT_EQ(name, fmt::format("ProggyClean.ttf, {}px", b.size));
    else
      EXPECT_EQ(name, fmt::format("{}, {}px", b.family, b.size));
  }
}

TEST(FontAtlas, GlyphsLieOnWholeTexelsWithInkAndNoneOverlap) {
  HeadlessUi ui;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  // The alpha-only copy supplies the ink checks below.
  atlas->GetTexDataAsAlpha8(&alpha, &w, &h);
  ASSERT_NE(alpha, nullptr);
  unsigned int* rgba = nullptr;
  int rw = 0, rh = 0;
  // The RGBA copy must have the same size, so one index addresses both.
  atlas->GetTexDataAsRGBA32(reinterpret_cast<unsigned char**>(&rgba), &rw, &rh);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // A v step of 1/h means one unit of v spans the texture's whole height.
  EXPECT_FLOAT_EQ(atlas->TexUvScale.y, 1.f / static_cast<float>(h));

  // The white pixel the shapes are drawn with.
  const auto at = [&](float u, float v) {
    // Truncates the coordinate to a texel index in the alpha copy.
    return alpha[static_cast<int>(v * h) * w + static_cast<int>(u * w)];
  };
  EXPECT_EQ(at(atlas->TexUvWhitePixel.x, atlas->TexUvWhitePixel.y), 0xFF);

  // Marks every texel some glyph has already claimed, across all fonts.
  std::vector<unsigned char> taken(static_cast<std::size_t>(w) * h, 0);
  // Faults are collected so one run reports every bad glyph, not only the first.
  std::vector<std::string> faults;
  for (const BakedFont& b : baked_fonts()) {
    for (const ImFontGlyph& g : b.font->Glyphs) {
      // Glyphs with nothing to draw, such as blanks, have no rectangle to check.
      if (!g.Visible) continue;
      const std::string where = fmt::format("{} {} U+{:04X}", b.family, b.size, static_cast<unsigned>(g.Codepoint));
      const int x0 = texel_of(g.U0, w), x1 = texel_of(g.U1, w), y0 = texel_of(g.V0, h), y1 = texel_of(g.V1, h);
      if (x0 < 0 || x1 < 0 || y0 < 0 || y1 < 0) {
        faults.push_back(where + ": between texels");
        continue;
      }
      // An empty or inverted rectangle, or one past the edge, also counts as outside.
      if (x1 > w || y1 > h || x0 >= x1 || y0 >= y1) {
        faults.push_back(where + ": outside the texture");
        continue;
      }
      // Drawn texel for texel: as many texels as pixels on the screen.
      if (static_cast<float>(x1 - x0) != g.X1 - g.X0 || static_cast<float>(y1 - y0) != g.Y1 - g.Y0)
        faults.push_back(where + ": texels and pixels differ");
      bool ink = false, overlap = false;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * w + x;
          ink |= alpha[i] != 0;
          // A texel already claimed by an earlier glyph means two glyphs share it.
          overlap |= taken[i] != 0;
          taken[i] = 1;
          // The RGBA copy must be white with the same alpha as the alpha copy. A mismatch is
          // reported as an overlap too.
          if (rgba[i] != IM_COL32(255, 255, 255, alpha[i])) overlap = true;
        }
      if (!ink) faults.push_back(where + ": no ink");
      if (overlap) faults.push_back(where + ": overlaps another glyph");
    }
  }
  // gtest only builds the message when the check fails, so front() is evaluated only when faults
  // holds an element.
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}
