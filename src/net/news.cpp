/*
 * Builds the news list. Each site from `news_sites` is asked in turn, and the first that answers
 * with a non-empty, parseable post list ends the search: its posts are sorted newest first and
 * converted with that site's link base. Only when no site gives posts is the gateway asked, with
 * signed headers and failover, and its items are sorted and converted the same way. The raised
 * body cap is set on this call's copy of the client, so it bounds every request of this fetch and
 * nothing else.
 */
#include "net/news.hpp"

#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/news_text.hpp"
#include "net/security.hpp"
#include "net/url.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <numeric>

namespace kelvoran {
namespace {

constexpr std::string_view UNTITLED = "Без названия";
constexpr std::string_view NEWS_PAGE_SEGMENT = "news";
// A page of posts with their texts; covers come separately.
constexpr uint64_t NEWS_MAX_ANSWER_BYTES = 2 * 1024 * 1024;
// Sites keep some hundreds of posts; thousands of empty ones would cost far more than their bytes.
constexpr std::size_t NEWS_MAX_ITEMS = 5'000;

// Missing text and text of Unicode white space alone both count as blank, so a url or slug of
// spaces falls through to the next choice.
bool blank(const std::optional<std::string>& text) { return !text || trim_unicode_white_space(*text).empty(); }

// Only covers the engine can fetch: absolute http or https addresses.
std::optional<std::string> fetchable_image(const std::optional<std::string>& image) {
  if (!image || !absolute_http_url(*image)) return std::nullopt;
  return image;
}

std::optional<std::string> post_page_url(const AzuriomPostDto& post, std::string_view link_base) {
  const std::string base = std::string(link_base) + "/";
  // The post's own url wins when it resolves against the base. Otherwise the slug, encoded as one
  // path segment, gives base/news/<slug>. A post with neither has no page address.
  if (!blank(post.url)) {
    if (auto resolved = resolve_http_url(base, *post.url)) return resolved;
  }
  if (!blank(post.slug)) {
    return with_http_path(base, "/" + std::string(NEWS_PAGE_SEGMENT) + "/" + encode_path_segment(*post.slug));
  }
  return std::nullopt;
}

// Parses each record's date once into a key, then moves the records out in the order
// `newest_first_order` gives; the input vector is consumed. `date` selects which optional field is
// read.
template <class Record>
std::vector<Record> sorted_newest_first(std::vector<Record> records, std::optional<std::string> Record::*date) {
  std::vector<std::optional<int64_t>> keys;
  keys.reserve(records.size());
  for (const Record& r : records) keys.push_back(parse_news_timestamp(r.*date));
  std::vector<Record> out;
  out.reserve(records.size());
  for (size_t i : newest_first_order(keys)) out.push_back(std::move(records[i]));
  return out;
}

// The posts of one site, or none when it gave no usable post.
Task<std::optional<std::vector<AzuriomPostDto>>> site_posts(HttpClient client, std::string url) {
  HttpResult result = co_await client.get(std::move(url));
  // A transport failure, a non-success status or a body read error each make this site count as
  // giving nothing, so the caller moves on silently.
  if (!result || !result->is_success() || result->body_error) co_return std::nullopt;
  // Texts are bounded by the cap alone: a post may carry its pictures inline.
  json::ItemBudget items{.limit = NEWS_MAX_ITEMS, .max_number_chars = json::MAX_NUMBER_CHARS};
  auto posts = json::read_bytes<std::vector<AzuriomPostDto>>(result->body, &items);
  // An empty list is treated like a failure so that the next site is tried.
  if (!posts || posts->empty()) co_return std::nullopt;
  co_return std::move(*posts);
}

}  // namespace

std::vector<NewsSite> news_sites() {
  const auto order = site_bases_in_mirror_order();
  const std::string main_site = SITE_BASES[0];
  return {
      {order[0] + std::string(POSTS_PATH), order[0]},
      {order[1] + std::string(POSTS_PATH), order[1]},
      {STORAGE_SITE_BASE.get() + std::string(POSTS_PATH), main_site},
  };
}

// Sorts indices rather than keys so that the stable sort keeps the given order wherever the
// comparator says neither comes first: two undated items, or two equal keys. Example: keys {5,
// none, 9, 5} give {2, 0, 3, 1}.
std::vector<size_t> newest_first_order(const std::vector<std::optional<int64_t>>& keys) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& ka = keys[a];
    const auto& kb = keys[b];
    if (ka && kb) return *ka > *kb;
    return ka.has_value() && !kb.has_value();
  });
  return order;
}

NewsItem news_item_from_post(const AzuriomPostDto& post, std::string_view link_base) {
  NewsItem item;
  item.title = post.title ? *post.title : std::string(UNTITLED);
  // A present content wins even when it is empty; the description is used only when content is
  // absent.
  const std::optional<std::string>& body = post.content ? post.content : post.description;
  item.text = html_to_text(body ? *body : std::string());
  item.url = post_page_url(post, link_base);
  // The shown date comes from RFC 3339 text alone, while sorting also accepts day-only forms, so a
  // post may sort by its date yet show none.
  item.date = news_display_date(post.published_at);
  item.image = fetchable_image(post.image);
  return item;
}

NewsItem news_item_from_gateway(const OstrelNewsDto& news) {
  NewsItem item;
  item.title = news.title ? *news.title : std::string(UNTITLED);
  // The gateway's date text is shown as received, unlike a post's.
  item.date = news.date.value_or(std::string());
  item.text = html_to_text(news.content ? *news.content : std::string());
  // The cover is the first img address in the content, kept only when it is absolute http or
  // https.
  if (news.content) item.image = fetchable_image(first_image_source(*news.content));
  return item;
}

Task<std::expected<std::vector<NewsItem>, std::string>> fetch_news(ApiClient api) {
  api.client.max_body_bytes = NEWS_MAX_ANSWER_BYTES;
  co_await select_gateway();

  for (const NewsSite& site : news_sites()) {
    std::optional<std::vector<AzuriomPostDto>> posts = co_await site_posts(api.client, site.posts_url);
    // The first site with posts returns below, so later sites and the gateway are never asked.
    if (!posts) continue;
    std::vector<AzuriomPostDto> sorted = sorted_newest_first(std::move(*posts), &AzuriomPostDto::published_at);
    std::vector<NewsItem> items;
    items.reserve(sorted.size());
    for (const AzuriomPostDto& post : sorted) items.push_back(news_item_from_post(post, site.link_base));
    co_return items;
  }

  HttpHeaders headers = signed_headers(api.device_id);
  GatewayOutcome outcome = co_await send_with_failover(api.client, "GET", std::string(GATEWAY_NEWS_PATH),
                                                       std::move(headers), std::nullopt);
  const HttpResult& result = outcome.result;
  // Every gateway failure collapses to the one fixed text.
  if (!result || !result->is_success()) co_return std::unexpected(std::string(NEWS_FAILED_TEXT));
  json::ItemBudget news_items{.limit = NEWS_MAX_ITEMS, .max_number_chars = json::MAX_NUMBER_CHARS};
  auto envelope = read_api_response<std::vector<OstrelNewsDto>>(*result, &news_items);
  // Missing data and an empty list also fail, so an empty news list is never returned as success.
  if (!envelope || !envelope->data || envelope->data->empty()) {
    co_return std::unexpected(std::string(NEWS_FAILED_TEXT));
  }
  std::vector<OstrelNewsDto> sorted = sorted_newest_first(std::move(*envelope->data), &OstrelNewsDto::date);
  std::vector<NewsItem> items;
  items.reserve(sorted.size());
  for (const OstrelNewsDto& news : sorted) items.push_back(news_item_from_gateway(news));
  co_return items;
}

}  // namespace kelvoran
