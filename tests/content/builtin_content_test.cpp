// The news and packs built into the launcher, text for text.
#include "launcher/builtin_content.hpp"

#include "net/net_config.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

using namespace kelvoran;

// The site bases are set to two entries, but every expected URL uses only the first one; the
// second host appears in no expected URL.
TEST(BuiltInContent, NewsEntriesNewestFirstOnTheMainSite) {
  NetConfig cfg = test::loopback_net_config();
  cfg.site_bases = {"https://site.example", "https://eu.site.example"};
  // The config is set before built_in_news is called because the expected URL and image strings
  // carry the configured first site base.
  set_net_config(cfg);
  const auto news = built_in_news();
  // ASSERT rather than EXPECT, so a wrong count stops the test before news[1] or news[2] is
  // indexed out of range.
  ASSERT_EQ(news.size(), 3u);
  // The dates 02.10, 10.09 and 23.04 run in descending order, which is the "newest first" the test
  // name checks.
  EXPECT_EQ(news[0].title, "10 Сезон");
  EXPECT_EQ(news[0].date, "02.10.2026");
  EXPECT_EQ(news[0].text,
            "Для этого сезона был разработан кастомный мод, который добавляет полноценную систему наций, экономики "
            "и политики.");
  // The link is the first site base followed by "/news/" and the entry's slug.
  EXPECT_EQ(news[0].url, "https://site.example/news/open-10s");
  EXPECT_EQ(news[0].image, "https://site.example/storage/posts/J8dId39PiNZ1dPhqfp4FfKWArvW3Sc8IloFZkJQ6.png");
  EXPECT_EQ(news[1].title, "Совсем скоро....");
  EXPECT_EQ(news[1].date, "10.09.2026");
  EXPECT_EQ(news[1].text,
            "Прямо сейчас на проекте проходит активный бета-тест новой сборки. Мы проверяем работу серверов и "
            "тестируем новые механики.");
  EXPECT_EQ(news[1].url, "https://site.example/news/starts10");
  EXPECT_EQ(news[1].image, "https://site.example/storage/posts/cK9VEpzbXPL3wqrfoKmRfuJXBVf342tMYjLkFGKK.png");
  EXPECT_EQ(news[2].title, "Kelvoran Thornvale - ВСЁ?");
  EXPECT_EQ(news[2].date, "23.04.2026");
  EXPECT_EQ(news[2].text,
            "Развитие проекта Kelvoran Thornvale остановлено. Спасибо всем, кто проявлял интерес и поддерживал нас.");
  EXPECT_EQ(news[2].url, "https://site.example/news/kqtv-end");
  EXPECT_EQ(news[2].image, "https://site.example/storage/posts/AURPjRNKVKNG7thn40A5SIruu7Pku8g2mL3WWaBy.jpg");
}

TEST(BuiltInContent, PlaceholderPacks) {
  NetConfig cfg = test::loopback_net_config();
  // The primary base carries both a port and a path; the expected background keeps port 8443 but
  // drops "/base".
  cfg.gateway_bases = {"https://gw.example:8443/base", "https://eu.gw.example"};
  set_net_config(cfg);
  const auto packs = placeholder_packs();
  // ASSERT on the count guards the fixed indexing of packs[0] to packs[2] below.
  ASSERT_EQ(packs.size(), 3u);
  EXPECT_EQ(packs[0].name, "Surv10");
  EXPECT_EQ(packs[0].display_name, "Kelvoran Survival - 10 Season");
  EXPECT_EQ(packs[0].icon_base64, std::nullopt);
  // Plain HTTP on the primary gateway's host, whatever its own scheme and path.
  EXPECT_EQ(packs[0].background, "http://gw.example:8443/api/v1/file/3cc071cd-684e-42f4-9923-d2e53bdc7ce1");
  EXPECT_EQ(packs[0].description,
            "Политико-экономический сервер, где игроки создают собственные государства, развивают города, торгуют, "
            "управляют экономикой и захватывают территории");
  EXPECT_EQ(packs[0].recommended_ram, 8192u);
  EXPECT_EQ(packs[0].azlink_name, "Kelvoran Survival 10 Season TEST");

  EXPECT_EQ(packs[1].name, "CreatePelk6");
  EXPECT_EQ(packs[1].display_name, "Create Pelk 6.8");
  // Only the first pack has a background URL; the other two expect std::nullopt.
  EXPECT_EQ(packs[1].background, std::nullopt);
  EXPECT_EQ(packs[1].description,
            "Сборка Create с фокусом на кинетическую механику, поезда и автоматизацию производства.");
  EXPECT_EQ(packs[1].recommended_ram, 6144u);
  // azlink_name is optional, so a pack may have none, as this one does, while the other two carry
  // a string.
  EXPECT_EQ(packs[1].azlink_name, std::nullopt);

  // A pack's name and display_name may be the same text.
  EXPECT_EQ(packs[2].name, "TEST");
  EXPECT_EQ(packs[2].display_name, "TEST");
  EXPECT_EQ(packs[2].background, std::nullopt);
  EXPECT_EQ(packs[2].description, "Тестовая сборка для проверки совместимости шейдеров и модов.");
  EXPECT_EQ(packs[2].recommended_ram, 4096u);
  EXPECT_EQ(packs[2].azlink_name, "2323231");
}
