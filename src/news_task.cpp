/*
 * Fetches the news list, posts it to the application as NewsLoaded, then spawns one banner task
 * for each item that has an image. A banner task first reads the disk cache on a blocking thread,
 * then falls back to the network, and posts NewsBannerLoaded when either gives a picture. The list
 * is sent before any banner task is spawned.
 */
#include "news_task.hpp"

#include "core/project_dirs.hpp"
#include "image_cache.hpp"
#include "net/news.hpp"

#include <system_error>

namespace kelvoran {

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
    // A failure to create the folder is ignored; the cache path is still handed to the banner
    // tasks.
    std::filesystem::create_directories(*cache_dir, ec);
  }
  for (const NewsItem& item : news) {
    if (!item.image) continue;
    // Each banner runs on its own; one that gets no picture sends nothing and leaves the others
    // untouched.
    spawn(fetch_news_banner_task(*item.image, cache_dir, api.client, tx));
  }
}

Task<void> news_task(ApiClient api, EventSender tx) {
  // Binds the real fetch; the three-argument form lets a caller supply another one.
  NewsFetch fetch = [](const ApiClient& client) { return fetch_news(client); };
  return news_task(std::move(api), std::move(tx), std::move(fetch));
}

Task<void> fetch_news_banner_task(std::string image, std::optional<std::filesystem::path> cache_dir,
                                  HttpClient client, EventSender tx) {
  std::optional<std::filesystem::path> cache_file;
  if (cache_dir) cache_file = *cache_dir / image_cache_name(image);

  std::optional<RgbaImage> picture;
  if (cache_file) {
    // The lambda holds its own copy of the path, so the path stays valid while the read runs on
    // the blocking thread.
    auto read_cache = [file = *cache_file] { return load_cached_image(file); };
    picture = co_await run_blocking(std::move(read_cache));
  }
  // Reached when there is no cache folder or the cached read gave no picture.
  if (!picture) picture = co_await fetch_image(image, client, cache_file);
  if (!picture) co_return;
  AppEvent loaded{event::NewsBannerLoaded{std::move(image), std::move(*picture)}};
  co_await tx.send(std::move(loaded));
}

}  // namespace kelvoran
