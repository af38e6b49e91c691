// The launcher's font families, embedded at build time and registered with
// the toolkit under the names the pages use.
#pragma once

#include <imgui.h>

#include <span>
#include <string_view>
#include <vector>

namespace kelvoran::ui {

// The game font families addressed by index.
enum class GameFont { FiveV2 = 0, Rus = 1, Dungeons = 2, Ten = 3, Seven = 4 };

inline constexpr std::string_view INTER_REGULAR = "Inter Regular";
inline constexpr std::string_view MONOSPACE = "monospace";

std::string_view game_font_name(GameFont font);

// Characters every family carries: Latin-1, Cyrillic and the marks the UI
// texts use (— « » … № ₽ ↑ ↓ ⚠ and the rest of General Punctuation).
std::span<const ImWchar> font_glyph_ranges();

// Adds the six families (each falling back to "Inter Regular") at their baked
// sizes to the atlas, plus "monospace" (the toolkit's own font), and bakes the
// atlas on several threads; makes "Minecraft Rus" the default font. Call once,
// before the first frame; no other thread may use the toolkit meanwhile.
void register_fonts(ImGuiIO& io);

// A family at a size in points: the baked font closest to it and the size to
// draw with (ImDrawList::AddText(font, size, ...)). Unknown family: default font.
struct SizedFont {
  ImFont* font = nullptr;
  float size = 13.f;
};
SizedFont find_font(std::string_view family, float size);
SizedFont find_font(GameFont family, float size);

// Every baked font with its family and size, for checks of the atlas.
struct BakedFont {
  std::string_view family;
  float size;
  ImFont* font;
};
std::vector<BakedFont> baked_fonts();

// Makes a family at a size the current font of the widgets in its scope.
class FontScope {
 public:
  FontScope(std::string_view family, float size);
  FontScope(GameFont family, float size);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  ImFont* font_;
  float saved_scale_;
};

}  // namespace kelvoran::ui
