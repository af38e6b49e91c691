#include "app/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern const unsigned char kl_font_pixel[];
extern const std::size_t kl_font_pixel_size;
extern const unsigned char kl_font_sans[];
extern const std::size_t kl_font_sans_size;
extern const unsigned char kl_font_sans_bold[];
extern const std::size_t kl_font_sans_bold_size;
extern const unsigned char kl_font_condensed_bold[];
extern const std::size_t kl_font_condensed_bold_size;
extern const unsigned char kl_font_condensed[];
extern const std::size_t kl_font_condensed_size;
extern const unsigned char kl_font_inter[];
extern const std::size_t kl_font_inter_size;

namespace kelvoran::ui {
namespace {

constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (× « »)
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x2010, 0x205E,  // General Punctuation: dashes, quotes, …
    0x20BD, 0x20BD,  // ₽
    0x2116, 0x2116,  // №
    0x2190, 0x2193,  // ← ↑ → ↓
    0,
};

struct FamilySpec {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;
  bool pixel;  // drawn from a pixel font: baked at whole multiples of its grid
};

struct Baked {
  float size;
  ImFont* font;
};

std::map<std::string, std::vector<Baked>, std::less<>>& families() {
  static std::map<std::string, std::vector<Baked>, std::less<>> f;
  return f;
}

// Sizes each family is rasterised at; other sizes scale the nearest one.
constexpr float TEXT_SIZES[] = {16.f, 32.f};
constexpr float PIXEL_SIZES[] = {16.f};

ImFont* add_family(ImGuiIO& io, const FamilySpec& spec, float size, const FamilySpec& inter) {
  ImFontConfig cfg;
  // Handed over as owned so the atlas does not copy the bytes (it copies data
  // it does not own); marked not owned right after so it never frees them.
  cfg.FontDataOwnedByAtlas = true;
  cfg.FontNo = 0;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = spec.pixel;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s, %dpx", static_cast<int>(spec.name.size()), spec.name.data(),
                static_cast<int>(size));
  ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(spec.data), static_cast<int>(spec.size),
                                                size, &cfg, GLYPH_RANGES);
  io.Fonts->ConfigData.back().FontDataOwnedByAtlas = false;
  if (spec.name != inter.name) {
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = true;
    merge.MergeMode = true;
    merge.OversampleH = 1;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(inter.data), static_cast<int>(inter.size), size, &merge,
                                   GLYPH_RANGES);
    io.Fonts->ConfigData.back().FontDataOwnedByAtlas = false;
  }
  return font;
}

}  // namespace

std::string_view game_font_name(GameFont font) {
  switch (font) {
    case GameFont::FiveV2: return "Minecraft Five v2";
    case GameFont::Rus: return "Minecraft Rus";
    case GameFont::Dungeons: return "Minecraft Dungeons";
    case GameFont::Ten: return "Minecraft Ten";
    case GameFont::Seven: return "Minecraft Seven";
  }
  return "Minecraft Rus";
}

std::span<const ImWchar> font_glyph_ranges() { return {GLYPH_RANGES, std::size(GLYPH_RANGES) - 1}; }

void register_fonts(ImGuiIO& io) {
  const FamilySpec inter{INTER_REGULAR, kl_font_inter, kl_font_inter_size, false};
  const FamilySpec specs[] = {
      {"Minecraft Five v2", kl_font_pixel, kl_font_pixel_size, true},
      {"Minecraft Rus", kl_font_sans, kl_font_sans_size, false},
      {"Minecraft Dungeons", kl_font_sans_bold, kl_font_sans_bold_size, false},
      {"Minecraft Ten", kl_font_condensed_bold, kl_font_condensed_bold_size, false},
      {"Minecraft Seven", kl_font_condensed, kl_font_condensed_size, false},
      inter,
  };
  auto& fam = families();
  fam.clear();
  io.Fonts->Clear();
  // The toolkit's own font stays available as the monospace family.
  ImFont* mono = io.Fonts->AddFontDefault();
  fam[std::string(MONOSPACE)] = {{13.f, mono}};
  for (const auto& spec : specs) {
    auto& baked = fam[std::string(spec.name)];
    if (spec.pixel) {
      for (float s : PIXEL_SIZES) baked.push_back({s, add_family(io, spec, s, inter)});
    } else {
      for (float s : TEXT_SIZES) baked.push_back({s, add_family(io, spec, s, inter)});
    }
  }
  // Proportional text defaults to "Minecraft Rus".
  io.FontDefault = fam["Minecraft Rus"].front().font;
}

SizedFont find_font(std::string_view family, float size) {
  auto& fam = families();
  auto it = fam.find(family);
  if (it == fam.end() || it->second.empty()) return {ImGui::GetIO().FontDefault, size};
  // The smallest baked size not much below the wanted one: scaling down keeps
  // glyphs sharper than scaling up.
  for (const auto& b : it->second) {
    if (b.size >= size * 0.9f) return {b.font, size};
  }
  return {it->second.back().font, size};
}

SizedFont find_font(GameFont family, float size) { return find_font(game_font_name(family), size); }

FontScope::FontScope(std::string_view family, float size) {
  SizedFont f = find_font(family, size);
  font_ = f.font ? f.font : ImGui::GetFont();
  saved_scale_ = font_->Scale;
  font_->Scale = size / font_->FontSize;
  ImGui::PushFont(font_);
}

FontScope::FontScope(GameFont family, float size) : FontScope(game_font_name(family), size) {}

FontScope::~FontScope() {
  font_->Scale = saved_scale_;  // before the pop, so an enclosing scope of the same font gets its own scale back
  ImGui::PopFont();
}

}  // namespace kelvoran::ui
