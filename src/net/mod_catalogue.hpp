// The mod catalogue lookup: which catalogue project a mod file belongs to, by
// the SHA-1 of its bytes, turned into one ModMeta per recognised file. Holds no
// state between calls; caching, retries and icons belong to its caller.
#pragma once

#include "core/mod_meta.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

// Most hashes sent in one version request.
inline constexpr std::size_t MOD_META_BATCH = 100;

// The catalogue client's User-Agent; not the gateway's.
inline constexpr std::string_view MOD_META_USER_AGENT = "Kelvoran-Launcher/2026.12.3";

// The tag of a project that no table row describes.
inline constexpr std::string_view MOD_TAG_OTHER = "Прочее";
inline constexpr std::string_view MOD_TAG_VR = "VR";

// Catalogue categories and their labels; the first row that a project has wins.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> MOD_CATEGORY_LABELS{{
    {"optimization", "Оптимизация"},
    {"technology", "Технологии"},
    {"magic", "Магия"},
    {"adventure", "Приключения"},
    {"equipment", "Снаряжение"},
    {"decoration", "Декор"},
    {"food", "Еда"},
    {"game-mechanics", "Геймплей"},
    {"mobs", "Мобы"},
    {"storage", "Хранилище"},
    {"transportation", "Транспорт"},
    {"worldgen", "Генерация мира"},
    {"management", "Управление"},
    {"social", "Социальное"},
    {"economy", "Экономика"},
    {"minigame", "Мини-игры"},
    {"utility", "Утилиты"},
    {"library", "Библиотека"},
}};

// A project record of the catalogue, the keys the lookup reads.
struct ProjectDto {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::vector<std::string> categories;
  std::vector<std::string> additional_categories;
  std::optional<std::string> icon_url;
};

// "VR" for a VR mod, else the label of the first table row among the project's
// categories, else "Прочее".
std::string derive_mod_tag(const ProjectDto& project);

// The catalogue client: MOD_META_USER_AGENT, and the catalogue's total
// time-out (20 s unless configured otherwise) on each request as a whole.
HttpClient mod_catalogue_client();

// Largest catalogue answer read; anything longer fails the lookup. A hundred
// projects with their long descriptions come to a few MiB.
inline constexpr std::uint64_t MOD_CATALOGUE_MAX_ANSWER_BYTES = 16ull << 20;
// Most items (versions, projects, their categories) one catalogue answer may
// hold: a hundred of each, with a few categories apiece, is about a thousand.
inline constexpr std::size_t MOD_CATALOGUE_MAX_ITEMS = 10'000;
// Longest text of a catalogue answer: descriptions and changelogs are held to
// 65,536 characters, under 800 KiB however they are written.
inline constexpr std::size_t MOD_CATALOGUE_MAX_STRING_BYTES = 1024 * 1024;

// Looks the hashes up in chunks of MOD_META_BATCH, one request at a time: the
// recognised hashes (as the catalogue spells them) with their description.
// Versions of hashes the chunk did not ask for are ignored. Any failed request,
// unreadable answer or project id that is no catalogue id fails the whole call
// (no partial result) with a Russian text, for the log rather than the player.
Task<std::expected<std::map<std::string, ModMeta>, std::string>> fetch_mod_metadata(const HttpClient& client,
                                                                                     std::vector<std::string> hashes);

// The version-request body: {"algorithm":"sha1","hashes":[...]} without spaces.
std::string version_files_body(const std::vector<std::string>& hashes);

// A value encoded for a query string as a form does it (space as "+").
std::string form_encode(std::string_view value);

}  // namespace kelvoran
