// A stand-in for the network on loopback, for trying the launcher on a machine
// with no network: the gateway (sign-in with a two-factor code, session check,
// pack list, pack manifest, file store), the site (news, server status), the
// storage site (the base package) and the mod catalogue (names, descriptions
// and icons of the pack's optional mods), serving one small demo pack whose
// game is the stand-in Java program. Built from the tests' loopback servers.
//
//   kl_demo_peer --gateway-port 18080 --site-port 18090 [--storage-port N] [--catalogue-port N]
//                --game-jar build/fixtures/standin-game.jar
//
// The storage site is the site itself unless it has a port of its own; the
// catalogue is served only with a port of its own.
// --file-delay-ms N slows every file-store answer (to interrupt a download on
// purpose); --manifest-out FILE writes "sha1 path" lines of the pack's files.
// It prints the demo account and runs until interrupted.
#include "support/fake_catalogue.hpp"
#include "support/image_fixtures.hpp"
#include "support/pack_fixture.hpp"
#include "support/signature_check.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvoran::test::PackServers;

constexpr const char* DEMO_LOGIN = "demo";
constexpr const char* DEMO_PASSWORD = "demo-password";
constexpr const char* DEMO_CODE = "123456";
constexpr const char* DEMO_TOKEN = "demo-access-token";
constexpr const char* DEMO_UUID = "0f0e0d0c-0000-4000-8000-00000000d3e0";
constexpr const char* DEMO_PACK = "Demo";

// The pack's optional mods as the catalogue knows them.
struct DemoMod {
  const char* key;
  const char* title;
  const char* description;
  const char* category;
  std::uint8_t r, g, b;  // the icon's colour
};
constexpr DemoMod DEMO_MODS[] = {
    {"sunrays", "Sunrays", "Мягкие солнечные лучи и лёгкая дымка на рассвете, почти без нагрузки на видеокарту",
     "decoration", 0xE0, 0xA0, 0x30},
    {"pocketmap", "Pocket Map", "Небольшая карта местности в углу экрана с отметками игроков и путевых точек",
     "utility", 0x3C, 0x9E, 0x6A},
    {"quietsteps", "Quiet Steps", "Тихие шаги и приглушённые звуки блоков для спокойной игры в общих постройках",
     "game-mechanics", 0x5A, 0x6E, 0xD8},
};

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

struct Options {
  int gateway_port = 18080;
  int site_port = 18090;
  int storage_port = 0;
  int catalogue_port = 0;
  int file_delay_ms = 0;
  fs::path game_jar;
  fs::path manifest_out;
};

int usage() {
  std::cerr << "usage: kl_demo_peer [--gateway-port N] [--site-port N] [--storage-port N] [--catalogue-port N]\n"
               "                    [--file-delay-ms N] [--manifest-out FILE] --game-jar FILE\n";
  return 2;
}

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string envelope(const nlohmann::json& data) { return nlohmann::json{{"data", data}}.dump(); }

std::string player() {
  return envelope({{"uuid", DEMO_UUID}, {"name", DEMO_LOGIN}, {"accessToken", DEMO_TOKEN},
                   {"textureSkinUrl", nullptr}});
}

std::string failure(const std::string& message) {
  return nlohmann::json{{"data", nullptr}, {"message", message}}.dump();
}

// Answers 403 to a request whose signature does not verify, as the real gateway does.
bool signed_ok(const httplib::Request& req, httplib::Response& res) {
  if (kelvoran::test::signature_valid(req.get_header_value("X-Client-Signature"), req.get_header_value("X-HWID")))
    return true;
  res.status = 403;
  res.set_content(failure("Неверная подпись запроса"), "application/json");
  return false;
}

void serve_account(PackServers& s) {
  s.gateway.reply("GET", "/api/v1/launcher", 200, "{}");
  s.gateway.on("POST", "/api/v1/integrations/auth/signin", [](const httplib::Request& req, httplib::Response& res) {
    if (!signed_ok(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    auto field = [&](const char* name) {
      return body.is_object() && body.contains(name) && body[name].is_string() ? body[name].get<std::string>()
                                                                                 : std::string();
    };
    if (field("login") != DEMO_LOGIN || field("password") != DEMO_PASSWORD)
      res.set_content(failure("Неверный логин или пароль"), "application/json");
    else if (field("2FACode").empty())
      res.set_content(failure("Требуется код 2FA из приложения"), "application/json");
    else if (field("2FACode") != DEMO_CODE)
      res.set_content(failure("Неверный код 2FA"), "application/json");
    else
      res.set_content(player(), "application/json");
  });
  s.gateway.on("POST", "/api/v1/integrations/auth/checkToken", [](const httplib::Request& req, httplib::Response& res) {
    if (!signed_ok(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    bool known = body.is_object() && body.value("accessToken", "") == DEMO_TOKEN;
    res.status = known ? 200 : 401;
    res.set_content(known ? player() : failure("Сессия недействительна"), "application/json");
  });
  s.gateway.on("GET", "/api/v1/profiles", [](const httplib::Request& req, httplib::Response& res) {
    if (!signed_ok(req, res)) return;
    if (req.get_header_value("Authorization") != std::string("Bearer ") + DEMO_TOKEN) {
      res.status = 401;
      return;
    }
    res.set_content(envelope(nlohmann::json::array({{{"name", DEMO_PACK}, {"display_name", "Kelvoran Demo"}}})),
                    "application/json");
  });
}

void serve_site(PackServers& s) {
  s.site.reply("GET", "/api/posts", 200,
               nlohmann::json::array({{{"id", 1},
                                       {"title", "Демо-сервер запущен"},
                                       {"content", "<p>Это новость с локального демо-сервера.</p>"},
                                       {"published_at", "2026-12-01T10:00:00Z"}}})
                   .dump());
  s.site.reply("GET", "/api/servers", 200,
               R"({"servers":[{"name":"Demo","online":true,"players":3,"max_players":100,"tps":20}]})");
}

std::string optional_mod_jar(const DemoMod& m, const fs::path& scratch) {
  const std::string name = "kl-demo-" + std::string(m.key) + "-" + std::to_string(::getpid()) + ".jar";
  return kelvoran::test::make_zip({{"fabric.mod.json", std::string(R"({"id":")") + m.key + R"("})"}}, scratch / name);
}

// A round badge in the mod's colour on a darker square.
std::string demo_icon(const DemoMod& m) {
  kelvoran::RgbaImage img{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool badge = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 24 * 24;
      std::uint8_t* p = &img.pixels[static_cast<std::size_t>(y * 64 + x) * 4];
      p[0] = badge ? m.r : m.r / 3;
      p[1] = badge ? m.g : m.g / 3;
      p[2] = badge ? m.b : m.b / 3;
      p[3] = 255;
    }
  return kelvoran::test::png_bytes(img);
}

// The catalogue knows each optional mod by the SHA-1 of its jar, as the pack serves it.
void serve_catalogue(kelvoran::test::FakeCatalogue& c, const PackServers& s) {
  for (const DemoMod& m : DEMO_MODS) {
    const std::string file = std::string("game data/") + DEMO_PACK + "/mods/" + m.key + "-optional-mod.jar";
    for (const auto& [path, sha1] : s.file_list()) {
      if (path != file) continue;
      const std::string icon = std::string("/icons/") + m.key + ".png";
      c.server.reply("GET", icon, 200, demo_icon(m), "image/png");
      c.add_project(m.key, {sha1}, m.title, c.server.url(icon), {m.category});
      std::lock_guard lock(c.mutex);
      c.projects[m.key]["description"] = m.description;
    }
  }
}

void serve_pack(PackServers& s, const fs::path& game_jar, const fs::path& scratch) {
  // The base package brings the shared assets and a runtime folder without Java,
  // so the launcher goes on to the Java found through JAVA_HOME.
  std::string base = kelvoran::test::make_zip({{"shared data/runtime/windows-x64/release", "JAVA_VERSION=21\n"},
                                               {"shared data/assets/indexes/1.21.1.json", "{}"},
                                               {"game data/common/readme.txt", "demo"}},
                                              scratch / ("kl-demo-base-" + std::to_string(::getpid()) + ".zip"));
  s.serve_base_package(base);
  std::string pack = std::string("game data/") + DEMO_PACK;
  s.add_file(pack + "/" + DEMO_PACK + ".jar", read_all(game_jar));
  s.add_file(pack + "/mods/demo-mod.jar", "demo mod");
  s.add_file(pack + "/config/demo.toml", "demo = true\n");
  s.add_file("shared data/assets/objects/de/demo-object", kelvoran::test::generated_bytes(1, 4096));
  for (const DemoMod& m : DEMO_MODS)
    s.add_file(pack + "/mods/" + m.key + "-optional-mod.jar", optional_mod_jar(m, scratch));
  for (int i = 0; i < 12; ++i)
    s.add_file(pack + "/libraries/demo/demo-lib-" + std::to_string(i) + ".jar",
               kelvoran::test::generated_bytes(100 + i, 256 * 1024));
  s.info = {{"profileName", DEMO_PACK}, {"minecraftVersion", "1.21.1"}};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--gateway-port") o.gateway_port = std::atoi(v.c_str());
    else if (a == "--site-port") o.site_port = std::atoi(v.c_str());
    else if (a == "--storage-port") o.storage_port = std::atoi(v.c_str());
    else if (a == "--catalogue-port") o.catalogue_port = std::atoi(v.c_str());
    else if (a == "--file-delay-ms") o.file_delay_ms = std::atoi(v.c_str());
    else if (a == "--manifest-out") o.manifest_out = v;
    else if (a == "--game-jar") o.game_jar = v;
    else return usage();
  }
  if (o.game_jar.empty() || !fs::is_regular_file(o.game_jar)) {
    std::cerr << "kl_demo_peer: the stand-in game jar is missing: " << o.game_jar << "\n";
    return 2;
  }
  try {
    PackServers servers(DEMO_PACK, o.gateway_port, o.site_port, o.storage_port);
    serve_account(servers);
    serve_site(servers);
    serve_pack(servers, o.game_jar, fs::temp_directory_path());
    std::unique_ptr<kelvoran::test::FakeCatalogue> catalogue;
    if (o.catalogue_port > 0) {
      catalogue = std::make_unique<kelvoran::test::FakeCatalogue>(std::chrono::milliseconds{0}, o.catalogue_port);
      serve_catalogue(*catalogue, servers);
    }
    servers.file_delay = std::chrono::milliseconds(o.file_delay_ms);
    if (!o.manifest_out.empty()) {
      std::ofstream out(o.manifest_out, std::ios::binary | std::ios::trunc);
      for (const auto& [path, sha1] : servers.file_list()) out << sha1 << "  " << path << "\n";
      if (!out) throw std::runtime_error("cannot write " + o.manifest_out.string());
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::printf("Demo peer: gateway %s, site %s\n", servers.gateway.base().c_str(), servers.site.base().c_str());
    if (catalogue) std::printf("Mod catalogue: %s\n", catalogue->server.base().c_str());
    std::printf("Account: login \"%s\", password \"%s\", two-factor code \"%s\"\n", DEMO_LOGIN, DEMO_PASSWORD,
                DEMO_CODE);
    std::fflush(stdout);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } catch (const std::exception& e) {
    std::cerr << "kl_demo_peer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
