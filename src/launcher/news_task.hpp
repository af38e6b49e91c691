// The news at start: the list from the site or the gateway, then one cover
// load per entry, each answered through the app event channel.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view NEWS_CACHE_FOLDER = "news_cache";

using NewsList = std::vector<NewsItem>;
// The source of the list; the launcher's is the site-then-gateway news fetch.
using NewsFetch = std::function<Task<std::expected<NewsList, std::string>>(const ApiClient&)>;

// Covers loaded at the same time.
inline constexpr std::size_t NEWS_COVER_LOADERS = 3;

// Fetches the list; on success sends NewsLoaded, then loads the cover of every
// entry with an image, NEWS_COVER_LOADERS at a time in list order, with the
// cache in `news_cache` of the launcher data folder (no cache when that folder
// is unknown). A failed fetch sends nothing.
Task<void> news_task(ApiClient api, EventSender tx, NewsFetch fetch);
// The same with the launcher's news fetch (site posts, then the gateway's list).
Task<void> news_task(ApiClient api, EventSender tx);

// One cover: from the cache when a decodable file is there, else downloaded
// with the shared client (a 2xx body that decodes is cached). Sends
// NewsBannerLoaded keyed by the address; every failure is silent.
Task<void> fetch_news_banner_task(std::string image, std::optional<std::filesystem::path> cache_dir,
                                  HttpClient client, EventSender tx);

}  // namespace kelvoran
