// Peak heap of fetching one answer of each kind from a loopback server and
// reading it into its records: answers shaped like real ones, answers made of
// many tiny items, large valid answers, and bodies without a length that never
// end. Each case runs in a child process of its own; the heap is counted by
// replacing operator new (what libcurl takes with malloc is small and not
// counted). Usage: bench_answers [case name part]
#include "net/api_client.hpp"
#include "net/chat.hpp"
#include "net/gateway.hpp"
#include "net/manifest.hpp"
#include "net/mod_catalogue.hpp"
#include "net/news.hpp"
#include "net/profiles.hpp"
#include "support/counting_heap.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kelvoran;
using namespace std::chrono_literals;

// Sizes of bodies and token caps are given in MiB, and byte counts are divided by this before they
// are printed.
constexpr std::size_t MIB = 1024 * 1024;
// A fixed 40-character hex text used as every file's hash; the asset shape also uses its first 32
// characters as a name prefix.
const std::string HASH = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Appends `item(i)` separated by commas until the text would pass `bytes`.
std::string repeated(std::size_t bytes, const std::function<std::string(std::size_t)>& item, std::size_t reserve_tail) {
  // The separator is part of `next`, so the size check counts it. `reserve_tail` keeps room for
  // text the caller wraps around the result. If even the first item does not fit, the result is
  // empty.
  std::string s;
  for (std::size_t i = 0;; ++i) {
    std::string next = (i ? "," : "") + item(i);
    // For example, with bytes 10, tail 2 and item "0", the results run "0", "0,0", "0,0,0",
    // "0,0,0,0". The fifth step needs 7+2+2 = 11 > 10, so the loop stops at 7 bytes.
    if (s.size() + next.size() + reserve_tail > bytes) break;
    s += next;
  }
  return s;
}

std::string zeros(std::size_t bytes) {
  // The tail of 2 is for the brackets, so zeros(10) is "[0,0,0,0]": 9 bytes, never over `bytes`.
  return "[" + repeated(bytes, [](std::size_t) { return std::string("0"); }, 2) + "]";
}

std::string manifest_file(std::size_t i) {
  // A mix of mods, libraries and asset objects, about 200 bytes each.
  const std::string n = std::to_string(i);
  // The index picks one of three shapes in turn, and `n` makes every path and name distinct.
  switch (i % 3) {
    case 0:
      return R"({"directory":"/game data/Pack/mods/some-mod-name-)" + n +
             R"(-1.20.1-forge.jar","name":"some-mod-name-)" + n + R"(-1.20.1-forge.jar","size":1234567,"hash":")" +
             HASH + "\"}";
    case 1:
      return R"({"directory":"/shared data/libraries/org/example/lib-)" + n + R"(/1.0/lib-)" + n +
             R"(-1.0.jar","name":"lib-)" + n + R"(-1.0.jar","size":23456,"hash":")" + HASH + "\"}";
    default:
      // The asset name is 32 hex characters followed by the index, so names differ between files.
      return R"({"directory":"/shared data/assets/objects/da/)" + HASH.substr(0, 32) + n + R"(","name":")" +
             HASH.substr(0, 32) + n + R"(","size":3456,"hash":")" + HASH + "\"}";
  }
}

std::string manifest_with(const std::string& files, const std::string& jvm_arguments = "") {
  // Both arguments go in raw: `files` as the JSON value of "files", even a non-array like zeros(),
  // and `jvm_arguments` between quotes without escaping. This lets cases plant any token there.
  return R"({"data":{"profileName":"Pack","displayName":"Pack","minecraftVersion":"1.20.1","clientVersion":"1.20.1",)"
         R"("launchVersion":"1.20.1","javaPath":"java","releativePath":"game data/Pack","jvmArguments":")" +
         jvm_arguments + R"(","gameArguments":"","arguments":"","background":null,"files":)" + files +
         R"(},"status":"ok","statusCode":200,"message":null})";
}

// One long token in an otherwise tiny answer, a little under the kind's cap.
constexpr std::size_t LONG_MANIFEST_TOKEN = 16 * MIB - 4096;
constexpr std::size_t LONG_PACK_LIST_TOKEN = 8 * MIB - 1024;
constexpr std::size_t LONG_CATALOGUE_TOKEN = 16 * MIB - 4096;

std::string manifest_with_size(const std::string& size) {
  // The size text goes in unquoted, so a run of digits of any length becomes one numeric token.
  return manifest_with(R"([{"directory":"/game data/Pack/mods/a.jar","name":"a.jar","size":)" + size +
                       R"(,"hash":")" + HASH + "\"}]");
}

std::string manifest_of_files(std::size_t count) {
  std::string files = "[";
  // Commas separate items only, so `count` files give a valid array of exactly that many records.
  for (std::size_t i = 0; i < count; ++i) files += (i ? "," : "") + manifest_file(i);
  return manifest_with(files + "]");
}

std::string manifest_of_bytes(std::size_t bytes) {
  // The 400 bytes left over hold the brackets and the envelope that manifest_with adds, so the
  // whole answer ends up close to `bytes`.
  return manifest_with("[" + repeated(bytes, manifest_file, 400) + "]");
}

// Exactly `count` files filling `bytes` with their paths: the most a manifest
// within both of its limits holds in records and kept texts.
std::string manifest_of_long_paths(std::size_t count, std::size_t bytes) {
  // 1024 bytes are kept for the envelope. For 100,000 files in 16 MiB this gives (16,777,216 -
  // 1024) / 100,000 = 167 bytes per record.
  const std::size_t per_file = (bytes - 1024) / count;
  // This is the length of one record with empty texts, plus its comma: 46, plus the 40-character
  // hash, so 86.
  const std::size_t fixed = std::string(R"({"directory":"","name":"","size":0,"hash":""},)").size() + HASH.size();
  std::string files = "[";
  for (std::size_t i = 0; i < count; ++i) {
    std::string directory = "/game data/Pack/" + std::to_string(i) + "/";
    // This pads the directory so each record, comma included, is exactly `per_file` bytes. For i =
    // 0 the prefix "/game data/Pack/0/" is 18 bytes, so 167 - 86 - 18 = 63 'p's are added.
    // Requires `per_file` to exceed `fixed` plus the longest prefix.
    directory += std::string(per_file - fixed - directory.size(), 'p');
    files += (i ? "," : "") + std::string(R"({"directory":")") + directory + R"(","name":"","size":0,"hash":")" +
             HASH + "\"}";
  }
  return manifest_with(files + "]");
}

std::string pack(std::size_t i, std::size_t icon_bytes) {
  const std::string n = std::to_string(i);
  // The icon is `icon_bytes` of 'A', which is valid base64 text. The Cyrillic texts make names and
  // descriptions multi-byte UTF-8.
  return R"({"name":"pack-)" + n + R"(","displayName":"Сборка )" + n + R"(","iconBase64":")" +
         std::string(icon_bytes, 'A') + R"(","background":"https://example.org/bg-)" + n +
         R"(.png","description":"Описание сборки )" + n + R"(","recommendedRam":4096})";
}

std::string pack_list(const std::string& items) {
  return R"({"data":)" + items + R"(,"status":"ok","statusCode":200,"message":null})";
}

std::string pack_list_of_bytes(std::size_t bytes) {
  // Packs with empty icons; 100 bytes are left for the brackets and the envelope.
  return pack_list("[" + repeated(bytes, [](std::size_t i) { return pack(i, 0); }, 100) + "]");
}

std::string pack_list_with_ram(const std::string& ram) {
  // The RAM text is placed unquoted as the value of recommendedRam.
  return pack_list(R"([{"name":"pack","displayName":"Pack","recommendedRam":)" + ram + "}]");
}

std::string post(std::size_t i, std::size_t text_bytes) {
  const std::string n = std::to_string(i);
  // `text_bytes` sets the size of the HTML content string of each post.
  return R"({"id":)" + n + R"(,"title":"Новость )" + n + R"(","description":"d","slug":"news-)" + n +
         R"(","url":null,"content":"<p>)" + std::string(text_bytes, 'x') +
         R"(</p>","published_at":"2026-12-01T10:00:00+00:00","image":"https://example.org/cover.png"})";
}

std::string message(std::size_t i) {
  const std::string n = std::to_string(i);
  // Each message nests reactions and their users, so one item carries several small records and
  // non-ASCII text.
  return R"({"id":)" + n + R"(,"channel_id":"c1","sender_id":7,"sender_name":"Steve","content":"Сообщение )" + n +
         R"(","attachments":null,"created_at":"2026-12-01T10:00:00Z","reactions":[{"emoji":"👍","count":2,)"
         R"("users":[{"id":1,"name":"Alex"},{"id":2,"name":"Bob"}]}]})";
}

// The chat answer wraps the items in success/data, not in the status envelope of the other
// answers.
std::string chat_messages(const std::string& items) { return R"({"success":true,"data":)" + items + "}"; }

std::string versions_of(std::size_t count) {
  std::string s = "{";
  for (std::size_t i = 0; i < count; ++i) {
    char hash[41];
    // The keys have the same zero-padded 40-digit hex form as the hashes fetch() asks about, so
    // the key for i = 5 matches the fifth request hash; each value carries a 2000-byte changelog.
    std::snprintf(hash, sizeof hash, "%040zx", i);
    s += (i ? ",\"" : "\"") + std::string(hash) + R"(":{"project_id":"P)" + std::to_string(i) +
         R"(","changelog":")" + std::string(2000, 'c') + R"("})";
  }
  return s + "}";
}

std::string project(std::size_t i, std::size_t body_bytes) {
  const std::string n = std::to_string(i);
  // `body_bytes` sets the size of the body string of each project.
  return R"({"id":"P)" + n + R"(","slug":"mod-)" + n + R"(","title":"Mod )" + n +
         R"(","description":"A mod","categories":["optimization","utility"],"additional_categories":[],)"
         R"("icon_url":"https://cdn.example/icon.png","body":")" +
         std::string(body_bytes, 'b') + "\"}";
}

std::string projects_described(const std::string& description) {
  // The description is placed between quotes unescaped.
  return R"([{"id":"P0","slug":"mod-0","title":"Mod 0","description":")" + description +
         R"(","categories":[],"additional_categories":[],"icon_url":null}])";
}

// Serves `body` to every request on `path`, from one shared copy (so that the
// server adds no copy of its own to the counted heap), with or without a length.
void serve(test::TestServer& server, const std::string& method, const std::string& path,
           std::shared_ptr<const std::string> body, bool with_length) {
  // The lambdas capture the shared_ptr by value, so every request reads the one string the case
  // built.
  server.on(method, path, [body, with_length](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // No single provider call writes more than 64 KiB, so a large body goes out in many pieces
    // rather than one write.
    static constexpr std::size_t SLICE = 64 * 1024;
    if (with_length) {
      // A known size is sent as the length, and each call writes from `offset` at most SLICE
      // bytes.
      res.set_content_provider(body->size(), "application/json",
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, SLICE));
                               });
    } else {
      // No size is given, so no length is sent. The provider marks the end itself once `offset`
      // reaches the body's size.
      res.set_content_provider("application/json", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return sink.write(body->data() + offset, std::min(SLICE, body->size() - offset));
      });
    }
  });
}

// The kind picks both the route run_case serves and the fetch call in fetch().
enum class Kind { Manifest, PackList, SiteNews, GatewayNews, ChatMessages, CatalogueVersions, CatalogueProjects };

struct Case {
  std::string name;
  Kind kind;
  std::function<std::string()> body;  // empty function: an endless body
  // When false, serve() uses the provider that sends no length.
  bool with_length = true;
};

// Fetches one answer of the kind; the outcome's text ("read N" or the error).
std::string fetch(Kind kind) {
  // Each fetch builds its own client, so its allocations fall inside the measured span.
  ApiClient api{api_http_client(), "device-0123456789abcdef0123456789abcdef"};
  switch (kind) {
    case Kind::Manifest: {
      auto r = test::run_sync(fetch_file_manifest(api, "Pack", "Steve", "uuid", "token", 4096));
      // On success the text reports how many records were read; otherwise it is the error text.
      return r ? "read " + std::to_string(r->files.size()) + " files" : r.error();
    }
    case Kind::PackList: {
      auto r = test::run_sync(fetch_pack_list(api, "token"));
      return r ? "read " + std::to_string(r->size()) + " packs" : r.error();
    }
    case Kind::SiteNews:
    // Both news kinds call fetch_news. Which answer it reads depends on whether run_case served
    // POSTS_PATH or GATEWAY_NEWS_PATH.
    case Kind::GatewayNews: {
      auto r = test::run_sync(fetch_news(api));
      return r ? "read " + std::to_string(r->size()) + " items" : r.error();
    }
    case Kind::ChatMessages: {
      auto r = test::run_sync(fetch_chat_messages("token", "c1"));
      return r ? "read " + std::to_string(r->size()) + " messages" : r.error();
    }
    case Kind::CatalogueVersions:
    case Kind::CatalogueProjects: {
      std::vector<std::string> hashes;
      // These 100 hashes use the same format as the keys versions_of() writes.
      for (std::size_t i = 0; i < 100; ++i) {
        char hash[41];
        std::snprintf(hash, sizeof hash, "%040zx", i);
        hashes.emplace_back(hash);
      }
      using Found = std::expected<std::map<std::string, ModMeta>, std::string>;
      // The lambda is called at once with the vector moved into its parameter, which the coroutine
      // keeps. The client also lives in the coroutine across the await.
      auto r = test::run_sync([](std::vector<std::string> h) -> Task<Found> {
        const HttpClient client = mod_catalogue_client();
        co_return co_await fetch_mod_metadata(client, std::move(h));
      }(std::move(hashes)));
      return r ? "read " + std::to_string(r->size()) + " mods" : r.error();
    }
  }
  // Reached only for a value outside the enumeration; the outcome is then empty.
  return {};
}

void run_case(const Case& c) {
  test::TestServer server;
  // This route answers with an empty object. select_gateway() is run against this server before
  // the measurement.
  server.reply("GET", std::string(PROBE_PATH), 200, "{}");
  NetConfig cfg = test::loopback_net_config();
  // Each base list names this one server twice, so whichever base is chosen, requests reach it.
  cfg.gateway_bases = {server.base(), server.base()};
  cfg.site_bases = {server.base(), server.base()};
  cfg.storage_site_base = server.base();
  cfg.modrinth_api_base = server.base();
  // Only the caps may end these requests.
  cfg.api_total_timeout = 120s;
  cfg.site_total_timeout = 120s;
  cfg.catalogue_total_timeout = 120s;
  // The config is set before any request of this process, which is a fresh child per case.
  set_net_config(cfg);

  std::string path;
  std::string method = "GET";
  switch (c.kind) {
    // The comma operator sets both path and method in one statement.
    case Kind::Manifest: path = "/api/v1/profiles/info", method = "POST"; break;
    case Kind::PackList: path = std::string(PROFILES_PATH); break;
    case Kind::SiteNews: path = std::string(POSTS_PATH); break;
    case Kind::GatewayNews: path = std::string(GATEWAY_NEWS_PATH); break;
    case Kind::ChatMessages: path = "/api/v1/chat/channels/c1/messages"; break;
    case Kind::CatalogueVersions: path = "/version_files", method = "POST"; break;
    case Kind::CatalogueProjects: path = "/projects"; break;
  }
  double input_mib = 0;
  if (c.body) {
    // The body is built once, before measurement, and shared with the handler. Its size feeds the
    // MiB column.
    auto body = std::make_shared<const std::string>(c.body());
    input_mib = static_cast<double>(body->size()) / MIB;
    serve(server, method, path, body, c.with_length);
  } else {
    // An empty body function means the server's endless body is used instead of serve().
    server.endless_body(method, path);
  }
  if (c.kind == Kind::CatalogueProjects) {
    auto versions = std::make_shared<const std::string>(versions_of(100));
    // The projects cases also need the version lookup answered, with versions matching the 100
    // request hashes.
    serve(server, "POST", "/version_files", versions, true);
  }
  // The gateway selection and the runtime start outside the measurement.
  test::run_sync(select_gateway());

  const auto t0 = std::chrono::steady_clock::now();
  std::string outcome;
  // peak_during reports the heap peak while the lambda runs. The elapsed time also spans that
  // call.
  const std::size_t peak = test::peak_during([&] { outcome = fetch(c.kind); });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (outcome.size() > 110) {
    std::size_t cut = 110;
    while (cut > 0 && (static_cast<unsigned char>(outcome[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    outcome = outcome.substr(0, cut) + "…";
  }
  const double peak_mib = static_cast<double>(peak) / MIB;
  // An endless case has no input size, so "endless" stands in the MiB column.
  if (c.body)
    std::printf("%-52s %8.1f %7.2f %9.1f  %s\n", c.name.c_str(), input_mib, secs, peak_mib, outcome.c_str());
  else
    std::printf("%-52s %8s %7.2f %9.1f  %s\n", c.name.c_str(), "endless", secs, peak_mib, outcome.c_str());
  // The child leaves through _Exit, which skips stdio flushing, so output is flushed here.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A part of a case name. When it is empty, every case runs.
  const std::string only = argc > 1 ? argv[1] : "";
  const std::vector<Case> cases = {
      {"manifest, 10,000 files", Kind::Manifest, [] { return manifest_of_files(10'000); }},
      {"manifest, 60,000 files", Kind::Manifest, [] { return manifest_of_files(60'000); }},
      {"manifest, valid, 15 MiB", Kind::Manifest, [] { return manifest_of_bytes(15 * MIB); }},
      {"manifest, valid, 60 MiB", Kind::Manifest, [] { return manifest_of_bytes(60 * MIB); }},
      {"manifest, 100,000 files with long paths, 16 MiB", Kind::Manifest,
       [] { return manifest_of_long_paths(100'000, 16 * MIB); }},
      {"the same without a length", Kind::Manifest, [] { return manifest_of_long_paths(100'000, 16 * MIB); }, false},
      {"manifest, files [0,0,...], 15 MiB", Kind::Manifest, [] { return manifest_with(zeros(15 * MIB)); }},
      {"manifest, files [0,0,...], 15 MiB, no length", Kind::Manifest,
       [] { return manifest_with(zeros(15 * MIB)); }, false},
      {"manifest, endless body without a length", Kind::Manifest, {}},
      {"manifest, one size of 16 MiB of digits", Kind::Manifest,
       [] { return manifest_with_size(std::string(LONG_MANIFEST_TOKEN, '7')); }},
      {"manifest, 16 MiB string ending in a control character", Kind::Manifest,
       [] { return manifest_with("[]", std::string(LONG_MANIFEST_TOKEN - 1, 'x') + '\x01'); }},
      {"manifest, valid 16 MiB jvmArguments", Kind::Manifest,
       [] { return manifest_with("[]", std::string(LONG_MANIFEST_TOKEN, 'x')); }},
      {"pack list, 100 packs with 8 KiB icons", Kind::PackList,
       [] {
         std::string items = "[";
         for (std::size_t i = 0; i < 100; ++i) items += (i ? "," : "") + pack(i, 8 * 1024);
         return pack_list(items + "]");
       }},
      {"pack list, valid, 7 MiB", Kind::PackList, [] { return pack_list_of_bytes(7 * MIB); }},
      {"pack list, valid, 60 MiB", Kind::PackList, [] { return pack_list_of_bytes(60 * MIB); }},
      {"pack list, one 8 MiB number", Kind::PackList,
       [] { return pack_list_with_ram(std::string(LONG_PACK_LIST_TOKEN, '7')); }},
      {"pack list, one pack with a 4 MiB icon", Kind::PackList,
       [] { return pack_list("[" + pack(0, 4 * MIB - 64) + "]"); }},
      {"pack list, [0,0,...], 7 MiB", Kind::PackList, [] { return pack_list(zeros(7 * MIB)); }},
      {"pack list, endless body without a length", Kind::PackList, {}},
      {"site news, 50 posts of 4 KiB", Kind::SiteNews,
       [] {
         std::string items = "[";
         for (std::size_t i = 0; i < 50; ++i) items += (i ? "," : "") + post(i, 4096);
         return items + "]";
       }},
      {"site news, [{},{},...], 2 MiB", Kind::SiteNews,
       [] { return "[" + repeated(2 * MIB - 8, [](std::size_t) { return std::string("{}"); }, 2) + "]"; }},
      {"gateway news, [0,0,...], 2 MiB", Kind::GatewayNews,
       [] { return R"({"data":)" + zeros(2 * MIB - 64) + R"(,"status":"ok","statusCode":200,"message":null})"; }},
      {"chat, 50 messages", Kind::ChatMessages,
       [] {
         std::string items = "[";
         for (std::size_t i = 0; i < 50; ++i) items += (i ? "," : "") + message(i);
         return chat_messages(items + "]");
       }},
      {"chat, [0,0,...], 1 MiB", Kind::ChatMessages, [] { return chat_messages(zeros(MIB - 64)); }},
      {"catalogue, 100 projects with 20 KiB bodies", Kind::CatalogueProjects,
       [] {
         std::string items = "[";
         for (std::size_t i = 0; i < 100; ++i) items += (i ? "," : "") + project(i, 20 * 1024);
         return items + "]";
       }},
      {"catalogue versions, {\"1\":{\"project_id\":\"p\"},...}, 15 MiB", Kind::CatalogueVersions,
       [] {
         // These keys are decimal indices, so they match none of the request hashes.
         return "{" +
                repeated(15 * MIB, [](std::size_t i) { return "\"" + std::to_string(i) + R"(":{"project_id":"p"})"; },
                         2) +
                "}";
       }},
      {"catalogue projects, one 16 MiB number", Kind::CatalogueProjects,
       [] { return "[" + std::string(LONG_CATALOGUE_TOKEN, '7') + "]"; }},
      {"catalogue projects, valid 16 MiB description", Kind::CatalogueProjects,
       [] { return projects_described(std::string(LONG_CATALOGUE_TOKEN, 'd')); }},
      {"catalogue projects, [0,0,...], 15 MiB", Kind::CatalogueProjects, [] { return zeros(15 * MIB); }},
  };
  // The header widths match the row formats in run_case.
  std::printf("%-52s %8s %7s %9s  %s\n", "case", "MiB", "s", "peak MiB", "outcome");
  for (const Case& c : cases) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    // Flushing before fork keeps buffered output from being inherited and printed twice by the
    // child.
    std::fflush(stdout);
    // Each case runs in its own child, so its heap peak, net config and server start fresh, and a
    // crash ends only that case.
    const pid_t child = ::fork();
    if (child == 0) {
      run_case(c);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a death by signal is reported; exit codes are not checked.
    if (!WIFEXITED(status)) std::printf("%-52s ended by signal %d\n", c.name.c_str(), WTERMSIG(status));
  }
}
