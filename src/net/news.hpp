// The news list: the site's posts on up to three site hosts, else the gateway's
// signed news list, turned into `NewsItem`s sorted newest first.
#pragma once

#include "core/api.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"
#include "util/json_read.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view POSTS_PATH = "/api/posts";
inline constexpr std::string_view GATEWAY_NEWS_PATH = "/api/v1/integrations/news/list";
inline constexpr std::string_view NEWS_FAILED_TEXT = "Не удалось загрузить новости с сервера";

// One site to ask for posts: the posts address and the base that relative page
// addresses of its posts resolve against.
struct NewsSite {
  std::string posts_url;
  std::string link_base;
};

// The two site bases in mirror order (the flag read now), then the storage
// host, whose page addresses still point at the main site.
std::vector<NewsSite> news_sites();

// Conversions of the two record kinds, exposed for tests.
NewsItem news_item_from_post(const AzuriomPostDto& post, std::string_view link_base);
NewsItem news_item_from_gateway(const OstrelNewsDto& item);

// The order in which items with these date keys are shown: dated items first,
// newest first, equal keys in their given order; undated items after them in
// their given order.
std::vector<size_t> newest_first_order(const std::vector<std::optional<int64_t>>& keys);

// The news list, or NEWS_FAILED_TEXT when neither the sites nor the gateway
// gave at least one item. Site failures are silent; the gateway request is
// signed with the client's device id and fails over once.
Task<std::expected<std::vector<NewsItem>, std::string>> fetch_news(ApiClient api);

}  // namespace kelvoran

template <>
struct kelvoran::json::Record<kelvoran::AzuriomPostDto> {
  static constexpr std::string_view name = "AzuriomPostDto";
  static auto fields() {
    using P = kelvoran::AzuriomPostDto;
    return std::tuple(json::field("id", &P::id), json::field("title", &P::title),
                      json::field("description", &P::description), json::field("slug", &P::slug),
                      json::field("url", &P::url), json::field("content", &P::content),
                      json::field("published_at", &P::published_at), json::field("image", &P::image));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::OstrelNewsDto> {
  static constexpr std::string_view name = "OstrelNewsDto";
  static auto fields() {
    using N = kelvoran::OstrelNewsDto;
    return std::tuple(json::field("title", &N::title), json::field("content", &N::content),
                      json::field("date", &N::date));
  }
};
