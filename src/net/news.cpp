#include "net/news.hpp"

#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/news_text.hpp"
#include "net/security.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace kelvoran {
namespace {

constexpr std::string_view UNTITLED = "Без названия";
constexpr std::string_view NEWS_PAGE_SEGMENT = "news";

struct UrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// What a browser does before parsing: tabs and line breaks vanish, and spaces,
// control characters and non-ASCII bytes are percent-encoded.
std::string prepare_reference(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : trim_unicode_space(text)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The serialisation of a parsed address when its scheme is http or https.
std::optional<std::string> http_serialisation(CURLU* h) {
  CurlText scheme;
  if (curl_url_get(h, CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK || !scheme.text) return std::nullopt;
  const std::string_view s(scheme.text);
  if (s != "http" && s != "https") return std::nullopt;
  CurlText host;
  if (curl_url_get(h, CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || !*host.text) return std::nullopt;
  CurlText url;
  if (curl_url_get(h, CURLUPART_URL, &url.text, 0) != CURLUE_OK || !url.text) return std::nullopt;
  return std::string(url.text);
}

UrlHandle parse_absolute(std::string_view text) {
  UrlHandle h(curl_url());
  if (!h) return nullptr;
  const std::string prepared = prepare_reference(text);
  if (curl_url_set(h.get(), CURLUPART_URL, prepared.c_str(), 0) != CURLUE_OK) return nullptr;
  return h;
}

bool blank(const std::optional<std::string>& text) { return !text || trim_unicode_space(*text).empty(); }

// Only covers the engine can fetch: absolute http or https addresses.
std::optional<std::string> fetchable_image(const std::optional<std::string>& image) {
  if (!image || !absolute_http_url(*image)) return std::nullopt;
  return image;
}

std::optional<std::string> post_page_url(const AzuriomPostDto& post, std::string_view link_base) {
  const std::string base = std::string(link_base) + "/";
  if (!blank(post.url)) {
    if (auto resolved = resolve_http_url(base, *post.url)) return resolved;
  }
  if (!blank(post.slug)) {
    UrlHandle h = parse_absolute(base);
    if (!h) return std::nullopt;
    const std::string path =
        "/" + std::string(NEWS_PAGE_SEGMENT) + "/" + encode_path_segment(*post.slug);
    if (curl_url_set(h.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return http_serialisation(h.get());
  }
  return std::nullopt;
}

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
  if (!result || !result->is_success() || result->body_error) co_return std::nullopt;
  auto posts = json::read<std::vector<AzuriomPostDto>>(result->body);
  if (!posts || posts->empty()) co_return std::nullopt;
  co_return std::move(*posts);
}

}  // namespace

std::optional<std::string> absolute_http_url(std::string_view text) {
  UrlHandle h = parse_absolute(text);
  if (!h) return std::nullopt;
  return http_serialisation(h.get());
}

std::optional<std::string> resolve_http_url(std::string_view base, std::string_view reference) {
  UrlHandle h = parse_absolute(base);
  if (!h) return std::nullopt;
  std::string prepared = prepare_reference(reference);
  // Special schemes treat "\" like "/" before the query.
  for (char& c : prepared) {
    if (c == '?' || c == '#') break;
    if (c == '\\') c = '/';
  }
  if (curl_url_set(h.get(), CURLUPART_URL, prepared.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return http_serialisation(h.get());
}

std::vector<NewsSite> news_sites() {
  const auto order = site_bases_in_mirror_order();
  const std::string main_site = SITE_BASES[0];
  return {
      {order[0] + std::string(POSTS_PATH), order[0]},
      {order[1] + std::string(POSTS_PATH), order[1]},
      {STORAGE_SITE_BASE.get() + std::string(POSTS_PATH), main_site},
  };
}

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
  const std::optional<std::string>& body = post.content ? post.content : post.description;
  item.text = html_to_text(body ? *body : std::string());
  item.url = post_page_url(post, link_base);
  item.date = news_display_date(post.published_at);
  item.image = fetchable_image(post.image);
  return item;
}

NewsItem news_item_from_gateway(const OstrelNewsDto& news) {
  NewsItem item;
  item.title = news.title ? *news.title : std::string(UNTITLED);
  item.date = news.date.value_or(std::string());
  item.text = html_to_text(news.content ? *news.content : std::string());
  if (news.content) item.image = fetchable_image(first_image_source(*news.content));
  return item;
}

Task<std::expected<std::vector<NewsItem>, std::string>> fetch_news(ApiClient api) {
  co_await select_gateway();

  for (const NewsSite& site : news_sites()) {
    std::optional<std::vector<AzuriomPostDto>> posts = co_await site_posts(api.client, site.posts_url);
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
  if (!result || !result->is_success()) co_return std::unexpected(std::string(NEWS_FAILED_TEXT));
  auto envelope = read_api_response<std::vector<OstrelNewsDto>>(*result);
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
