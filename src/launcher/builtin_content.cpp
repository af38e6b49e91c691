/*
 * Builds the content shown before the network answers from constant tables: news entries whose
 * page and image paths are joined to the first site base, and placeholder packs. Strings are
 * copied into owned NewsItem and ProfileItemDto values on each call. A pack with its background
 * flag set gets a picture address on the first gateway base, rewritten to plain HTTP by
 * plain_http_base.
 */
#include "launcher/builtin_content.hpp"

#include "net/gateway.hpp"

#include <cstdint>

namespace kelvoran {

namespace {

struct NewsText {
  std::string_view title, date, text, page_path, image_path;
};

// Paths begin with '/' and are appended to the site base as they stand.
constexpr NewsText BUILT_IN_NEWS[] = {
    {"10 Сезон", "02.10.2026",
     "Для этого сезона был разработан кастомный мод, который добавляет полноценную систему наций, экономики и "
     "политики.",
     "/news/open-10s", "/storage/posts/J8dId39PiNZ1dPhqfp4FfKWArvW3Sc8IloFZkJQ6.png"},
    {"Совсем скоро....", "10.09.2026",
     "Прямо сейчас на проекте проходит активный бета-тест новой сборки. Мы проверяем работу серверов и тестируем "
     "новые механики.",
     "/news/starts10", "/storage/posts/cK9VEpzbXPL3wqrfoKmRfuJXBVf342tMYjLkFGKK.png"},
    {"Kelvoran Thornvale - ВСЁ?", "23.04.2026",
     "Развитие проекта Kelvoran Thornvale остановлено. Спасибо всем, кто проявлял интерес и поддерживал нас.",
     "/news/kqtv-end", "/storage/posts/AURPjRNKVKNG7thn40A5SIruu7Pku8g2mL3WWaBy.jpg"},
};

struct PackText {
  std::string_view name, display_name;
  bool has_background;
  std::string_view description;
  std::uint32_t recommended_ram;
  std::string_view azlink_name;  // empty: none
};

// Only the first entry has has_background set, and each flagged entry would get the same
// SURV10_BACKGROUND_PATH.
constexpr PackText PLACEHOLDER_PACKS[] = {
    {"Surv10", "Kelvoran Survival - 10 Season", true,
     "Политико-экономический сервер, где игроки создают собственные государства, развивают города, торгуют, "
     "управляют экономикой и захватывают территории",
     8192, "Kelvoran Survival 10 Season TEST"},
    {"CreatePelk6", "Create Pelk 6.8", false,
     "Сборка Create с фокусом на кинетическую механику, поезда и автоматизацию производства.", 6144, ""},
    {"TEST", "TEST", false, "Тестовая сборка для проверки совместимости шейдеров и модов.", 4096, "2323231"},
};

// The first pack's background: a file of the primary gateway's file store, over plain HTTP.
constexpr std::string_view SURV10_BACKGROUND_PATH = "/api/v1/file/3cc071cd-684e-42f4-9923-d2e53bdc7ce1";

}  // namespace

std::string plain_http_base(std::string_view base) {
  if (auto scheme = base.find("://"); scheme != std::string_view::npos) base.remove_prefix(scheme + 3);
  if (auto path = base.find_first_of("/?#"); path != std::string_view::npos) base = base.substr(0, path);
  return "http://" + std::string(base);
}

std::vector<NewsItem> built_in_news() {
  // Copied once so that every entry shares the same prefix.
  const std::string site = SITE_BASES[0];
  std::vector<NewsItem> out;
  for (const NewsText& n : BUILT_IN_NEWS)
    out.push_back(NewsItem{std::string(n.title), std::string(n.date), std::string(n.text),
                           site + std::string(n.page_path), site + std::string(n.image_path)});
  return out;
}

std::vector<ProfileItemDto> placeholder_packs() {
  std::vector<ProfileItemDto> out;
  for (const PackText& p : PLACEHOLDER_PACKS) {
    ProfileItemDto pack;
    pack.name = std::string(p.name);
    pack.display_name = std::string(p.display_name);
    // The address is rebuilt on each call from GATEWAY_BASES[0].
    if (p.has_background) pack.background = plain_http_base(GATEWAY_BASES[0]) + std::string(SURV10_BACKGROUND_PATH);
    pack.description = std::string(p.description);
    pack.recommended_ram = p.recommended_ram;
    // An empty name in the table leaves the field at its default.
    if (!p.azlink_name.empty()) pack.azlink_name = std::string(p.azlink_name);
    out.push_back(std::move(pack));
  }
  return out;
}

}  // namespace kelvoran
