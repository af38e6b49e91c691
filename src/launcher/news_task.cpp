/*
 * Fetches the news list from a replaceable source and reports it on the event channel, then hands
 * every cover address to a few spawned loaders that share one queue. Each loader runs
 * fetch_news_banner_task, which tries the disk cache before the network and reports each decoded
 * cover on its own. The list event is awaited before any loader is spawned, so no cover event
 * comes before it.
 */
#include "launcher/news_task.hpp"

#include "core/project_dirs.hpp"
#include "launcher/image_cache.hpp"
#include "net/news.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

namespace kelvoran {

namespace {

// Every loader holds this through a shared_ptr, so it outlives news_task. The atomic
// post-increment of next gives each index to exactly one loader.
struct CoverQueue {
  std::vector<std::string> addresses;
  std::atomic<std::size_t> next{0};
};

}  // namespace

Task<void> news_task(ApiClient api, EventSender tx, NewsFetch fetch) {
  std::expected<NewsList, std::string> fetched = co_await fetch(api);
  if (!fetched) co_return;  // the built-in entries stay
  NewsList news = std::move(*fetched);
  AppEvent loaded{event::NewsLoaded{news}};
  co_await tx.send(std::move(loaded));

  std::optional<std::filesystem::path> cache_dir;
  if (auto data = project_dirs()) {
    cache_dir = *data / NEWS_CACHE_FOLDER;
    std::error_code ec;
    // Errors are ignored: the cache path stays set even when the folder cannot be made.
    std::filesystem::create_directories(*cache_dir, ec);
  }
  // A few loaders take the covers in list order, one at a time each: a long
  // list never opens a connection and a picture buffer per entry at once.
  auto covers = std::make_shared<CoverQueue>();
  for (const NewsItem& item : news)
    if (item.image) covers->addresses.push_back(*item.image);
  // There are never more loaders than covers: two covers spawn two loaders, and no images spawn
  // none.
  const std::size_t loaders = std::min(NEWS_COVER_LOADERS, covers->addresses.size());
  for (std::size_t i = 0; i < loaders; ++i) {
    spawn([covers, cache_dir, client = api.client, tx]() -> Task<void> {
      // A claim at or past the end, such as index 3 of 3 addresses, ends that loader.
      for (std::size_t next = covers->next++; next < covers->addresses.size(); next = covers->next++) {
        std::string address = covers->addresses[next];
        co_await fetch_news_banner_task(std::move(address), cache_dir, client, tx);
      }
    });
  }
}

Task<void> news_task(ApiClient api, EventSender tx) {
  NewsFetch fetch = [](const ApiClient& client) { return fetch_news(client); };
  return news_task(std::move(api), std::move(tx), std::move(fetch));
}

Task<void> fetch_news_banner_task(std::string image, std::optional<std::filesystem::path> cache_dir,
                                  HttpClient client, EventSender tx) {
  std::optional<std::filesystem::path> cache_file;
  if (cache_dir) cache_file = *cache_dir / image_cache_name(image);

  std::optional<RgbaImage> picture;
  if (cache_file) {
    auto read_cache = [file = *cache_file] { return load_cached_image(file); };
    picture = co_await run_blocking(std::move(read_cache));
  }
  // A cache miss or an undecodable file falls back to a download, which is given the cache file to
  // write to.
  if (!picture) picture = co_await fetch_image(image, client, cache_file);
  if (!picture) co_return;
  AppEvent loaded{event::NewsBannerLoaded{std::move(image), std::move(*picture)}};
  co_await tx.send(std::move(loaded));
}

}  // namespace kelvoran
