// The self-update's installation into a temporary folder holding a copy of a
// real executable that stands in for the launcher, against a loopback file store.
#include "game/downloader.hpp"
#include "game/updater.hpp"

#include "net/net_config.hpp"
#include "platform/file_ops.hpp"
#include "platform/update_signature.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

#include "ed25519_fixture.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::run_sync;
using test::TempDir;
using test::TestServer;
using test::write_file;

constexpr const char* GUID = "5d1c-a0b2";
#ifdef _WIN32
// The build carries its own Authenticode signature: copies of a program signed
// at build time stand in for the launcher (ref_a) and for the new builds (new_a
// by the same publisher, new_b by another).
#ifdef KL_SIGNED_UPDATES
constexpr const char* SIGNED_UPDATES = KL_SIGNED_UPDATES;
#else
constexpr const char* SIGNED_UPDATES = "";
#endif
fs::path signed_copy(const char* name) { return fs::path(SIGNED_UPDATES) / name; }
const fs::path STAND_IN_EXECUTABLE = signed_copy("ref_a.exe");
#else
// A small real program of the system to stand in for the launcher.
const fs::path STAND_IN_EXECUTABLE = "/usr/bin/true";
#endif
constexpr const char* FAILED = "Ошибка обновления: ";

// A body that passes the size and "MZ" checks.
std::string build_body(std::size_t size, char fill = 'k') {
  std::string body(size, fill);
  body[0] = 'M';
  body[1] = 'Z';
  for (std::size_t i = 2; i < size; i += 4099) body[i] = static_cast<char>(i % 251);
  return body;
}

// A build that passes the signature check (a POSIX one of exactly `size` bytes,
// whose detached signature offer() serves).
std::string trusted_build([[maybe_unused]] std::size_t size) {
#ifdef _WIN32
  return read_file(signed_copy("new_a.exe"));
#else
  return build_body(size);
#endif
}

// The whole text, or its beginning when the expected one ends in "…".
void expect_text(const std::string& text, const std::string& want) {
  if (want.ends_with("…"))
    EXPECT_TRUE(text.starts_with(want.substr(0, want.size() - std::string("…").size()))) << text;
  else
    EXPECT_EQ(text, want);
}

class Install : public ::testing::Test {
  // Public: the cases of a table arrange the fixture through a reference.
 public:
  void SetUp() override {
#ifdef _WIN32
    if (!fs::exists(signed_copy("new_a.exe"))) GTEST_SKIP() << "no signed copies (openssl or osslsigncode missing)";
    platform::UpdateTrust trust;
    trust.signer_reference = signed_copy("ref_a.exe");
    // Windows itself trusts no self-signed root of a throw-away publisher
    // (wine takes any root as trusted).
    if (auto accepted = platform::verify_update_file(signed_copy("new_a.exe"), {}, trust); !accepted)
      GTEST_SKIP() << "this system does not trust the test publisher: " << accepted.error();
#endif
    set_file_store_stall_timeout(2s);
    fresh_folder();
  }
  // A new folder with a new stand-in, the trusted key, real renames and an
  // observed restart; the file store forgets its routes' effects on the log.
  void fresh_folder() {
    dir = std::make_unique<TempDir>();
    exe = *dir / "KelvoranLauncher.exe";
    fs::copy_file(STAND_IN_EXECUTABLE, exe);
    original = read_file(exe);
    host.executable = [this] { return std::optional<fs::path>(exe); };
    host.trust.publisher_key = publisher.public_key();
    host.trust.signer_reference = exe;
    host.rename = platform::rename_replace;
    host.restart = [this](const fs::path& p) { restarted.push_back(p); };
    restarted.clear();
    base.clear();
    store.clear_log();
    store.reply("GET", "/api/v1/file/*", 404, "");
  }
  void TearDown() override { set_file_store_stall_timeout(30s); }

  // Serves the body and its signature (signed by `signer`, default the trusted one).
  void offer(const std::string& body, const test::Publisher* signer = nullptr) {
    store.reply("GET", std::string("/api/v1/file/") + GUID, 200, body, "application/octet-stream");
    store.reply("GET", std::string("/api/v1/file/") + GUID + ".sig", 200, (signer ? signer : &publisher)->sign(body),
                "application/octet-stream");
  }

  std::vector<AppEvent> run() {
    std::string gateway = base.empty() ? store.base() + "/" : base;
    run_sync(install_update(gateway, PlatformBuildDto{GUID, "2027.1", "t", std::nullopt}, sender, host));
    std::vector<AppEvent> out;
    while (auto e = receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  // The failure's text, after checking the three events of a failed run.
  std::string failure(const std::vector<AppEvent>& events) {
    EXPECT_EQ(events.size(), 3u);
    if (events.size() != 3u) return {};
    EXPECT_EQ(std::get<event::UpdateStatus>(events[0]).text, "Загрузка обновления…");
    EXPECT_TRUE(std::get<event::UpdateStatus>(events[0]).running);
    EXPECT_FALSE(std::get<event::UpdateStatus>(events[2]).running);
    EXPECT_TRUE(restarted.empty());
    return std::get<event::Error>(events[1]).text;
  }

  fs::path fresh() const { return *dir / "KelvoranLauncher.exe.new"; }
  fs::path old() const { return *dir / "KelvoranLauncher.exe.old"; }

  std::unique_ptr<TempDir> dir;
  std::string base;  // empty: the loopback store
  fs::path exe;
  std::string original;
  test::Publisher publisher;
  UpdateHost host;
  std::vector<fs::path> restarted;
  TestServer store;
  std::pair<EventSender, EventReceiver> channel = app_event_channel();
  EventSender& sender = channel.first;
  EventReceiver& receiver = channel.second;
};

TEST_F(Install, SignedBuildReplacesTheExecutableKeepsTheOldOneAndRestarts) {
  std::string body = trusted_build(MIN_UPDATE_SIZE);  // POSIX: exactly the smallest accepted
  offer(body);
  write_file(old(), "left from an earlier update");
  auto events = run();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::UpdateStatus>(events[0]).text, "Загрузка обновления…");
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(restarted[0], exe);
  EXPECT_EQ(read_file(exe), body);
  EXPECT_EQ(read_file(old()), original);
  EXPECT_FALSE(fs::exists(fresh()));
#ifdef _WIN32
  // Windows derives the execute bits from the name (".exe" and ".old" differ): only
  // the read-only flag is the file's own, and the old build's was not set.
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_write, fs::perms::none);
#else
  // It runs the way the old one did.
  EXPECT_EQ(fs::status(exe).permissions(), fs::status(old()).permissions());
#endif
  // Unsigned requests to the file store: the build, then its signature where
  // that travels apart from it.
  auto log = store.log();
  ASSERT_EQ(log.size(), platform::update_signature_is_detached() ? 2u : 1u);
  EXPECT_EQ(log[0].path, std::string("/api/v1/file/") + GUID);
  if (log.size() > 1) {
    EXPECT_EQ(log[1].path, std::string("/api/v1/file/") + GUID + ".sig");
  }
  EXPECT_FALSE(log[0].header("X-Client-Signature").has_value());
}

TEST_F(Install, EachFailedStepReportsItsTextAndLeavesTheFilesAsTheyShouldBe) {
  enum class Left { Untouched, NewMayStay, OldAndNew, RolledBack };
  struct Case {
    const char* name;
    std::function<void(Install&)> arrange;
    std::string expected;  // the whole text, or its beginning when it ends in "…"
    Left left;
  };
  const std::string good = trusted_build(MIN_UPDATE_SIZE + 17);
  std::vector<Case> cases = {
      {"no executable path", [](Install& t) { t.host.executable = [] { return std::optional<fs::path>(); }; },
       "Не удалось определить путь лаунчера: система не сообщила путь исполняемого файла", Left::Untouched},
      {"no folder",
       [](Install& t) { t.host.executable = [] { return std::optional<fs::path>("KelvoranLauncher.exe"); }; },
       "Не удалось определить папку лаунчера", Left::Untouched},
      {"refused", [](Install& t) { t.base = TestServer::refused_base(); },
       "Ошибка загрузки файла обновления: …", Left::Untouched},
      {"status", [](Install& t) { t.store.reply("GET", std::string("/api/v1/file/") + GUID, 404, "gone"); },
       "Сервер вернул статус 404 Not Found при скачивании обновления", Left::Untouched},
      {"odd status", [](Install& t) { t.store.reply("GET", std::string("/api/v1/file/") + GUID, 299, "x"); },
       "Сервер отдал некорректный файл обновления (1 байт). Обновление пропущено.", Left::Untouched},
      {"body cut",
       [good](Install& t) { t.store.short_body("GET", std::string("/api/v1/file/") + GUID, good, good.size() + 10); },
       "Ошибка чтения данных обновления: …", Left::Untouched},
      {"999,999 bytes", [](Install& t) { t.offer(build_body(MIN_UPDATE_SIZE - 1)); },
       "Сервер отдал некорректный файл обновления (999999 байт). Обновление пропущено.", Left::Untouched},
      {"ZM",
       [](Install& t) {
         std::string body = build_body(MIN_UPDATE_SIZE);
         std::swap(body[0], body[1]);
         t.offer(body);
       },
       "Сервер отдал некорректный файл обновления (1000000 байт). Обновление пропущено.", Left::Untouched},
      {"new not creatable",
       [good](Install& t) {
         t.offer(good);
         fs::create_directories(t.fresh() / "busy");
       },
       "Не удалось создать временный файл обновления: …", Left::NewMayStay},
#ifndef _WIN32  // Windows has no device that is always full
      {"new not writable",
       [good](Install& t) {
         t.offer(good);
         fs::create_symlink("/dev/full", t.fresh());
       },
       "Ошибка записи файла обновления: …", Left::NewMayStay},
#endif
      {"executable not renamable",
       [good](Install& t) {
         t.offer(good);
         fs::create_directories(t.old() / "keep");  // not deletable, and a file cannot replace it
       },
       "Не удалось переименовать текущий файл: …", Left::NewMayStay},
      {"new not renamable",
       [good](Install& t) {
         t.offer(good);
         t.host.rename = [&t](const fs::path& from, const fs::path& to) {
           if (from == t.fresh()) return std::make_error_code(std::errc::permission_denied);
           return platform::rename_replace(from, to);
         };
       },
       "Не удалось установить новый файл лаунчера: " + std::make_error_code(std::errc::permission_denied).message(),
       Left::RolledBack},
      {"new not renamable, nor the old one back",
       [good](Install& t) {
         t.offer(good);
         t.host.rename = [&t](const fs::path& from, const fs::path& to) {
           if (from != t.exe) return std::make_error_code(std::errc::device_or_resource_busy);
           return platform::rename_replace(from, to);
         };
       },
       "Не удалось установить новый файл лаунчера: …", Left::OldAndNew},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folder();
    c.arrange(*this);
    expect_text(failure(run()), std::string(FAILED) + c.expected);
    switch (c.left) {
      case Left::Untouched:
        EXPECT_EQ(read_file(exe), original);
        EXPECT_FALSE(fs::exists(fresh()));
        EXPECT_FALSE(fs::exists(old()));
        break;
      case Left::NewMayStay:
        EXPECT_EQ(read_file(exe), original);
        break;
      case Left::RolledBack:
        EXPECT_EQ(read_file(exe), original);
        EXPECT_FALSE(fs::exists(old()));
        EXPECT_EQ(read_file(fresh()), good);
        break;
      case Left::OldAndNew:
        EXPECT_FALSE(fs::exists(exe));
        EXPECT_EQ(read_file(old()), original);
        EXPECT_EQ(read_file(fresh()), good);
        break;
    }
  }
}

TEST_F(Install, ATrickleEndsAtTheAverageRateFloor) {
  const NetConfig saved = *net_config();
  NetConfig cfg = saved;
  cfg.update_rate_grace = 200ms;
  cfg.update_min_average_rate = 256 * 1024;
  set_net_config(cfg);
  const std::string body = trusted_build(MIN_UPDATE_SIZE);
  offer(body);
  // About 50 KB a second, never stalling: the whole build would take over 20 s.
  store.slow_body("GET", std::string("/api/v1/file/") + GUID, body, 1024, 20ms);
  expect_text(failure(run()), std::string(FAILED) + "Ошибка чтения данных обновления: …");
  set_net_config(saved);
  EXPECT_EQ(read_file(exe), original);
  EXPECT_FALSE(fs::exists(fresh()));
}

TEST_F(Install, UnsignedOrWronglySignedBuildsAreRefusedAndNothingIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(Install&)> arrange;
    std::string expected;  // the whole text, or its beginning when it ends in "…"
  };
#ifdef _WIN32
  const std::string body = trusted_build(0);
  std::vector<Case> cases = {
      {"unsigned build", [&](Install& t) { t.offer(build_body(MIN_UPDATE_SIZE + 5)); },
       "Файл обновления отклонён проверкой подписи: файл не подписан"},
      {"signed by another publisher", [&](Install& t) { t.offer(read_file(signed_copy("new_b.exe"))); },
       "Файл обновления отклонён проверкой подписи: файл подписан другим издателем"},
      {"changed after signing",
       [&](Install& t) {
         std::string other = body;
         other[500'000] ^= 1;
         t.offer(other);
       },
       "Файл обновления отклонён проверкой подписи: подпись файла недействительна: …"},
      {"unsigned running build",
       [&](Install& t) {
         fs::copy_file(KL_UNSIGNED_UPDATE, t.exe, fs::copy_options::overwrite_existing);
         t.original = read_file(t.exe);
         t.offer(body);
       },
       "Файл обновления отклонён проверкой подписи: текущая сборка лаунчера не подписана, поэтому новой сборке "
       "нечем подтвердить издателя"},
  };
#else
  const std::string body = build_body(MIN_UPDATE_SIZE + 5);
  test::Publisher stranger;
  std::vector<Case> cases = {
      {"no signature on the store",
       [&](Install& t) { t.store.reply("GET", std::string("/api/v1/file/") + GUID, 200, body); },
       "Не удалось загрузить подпись файла обновления: 404 Not Found"},
      {"signed by someone else", [&](Install& t) { t.offer(body, &stranger); },
       "Файл обновления отклонён проверкой подписи: подпись файла не совпадает с ключом издателя"},
      {"signature of another build",
       [&](Install& t) {
         t.offer(body);
         std::string other = body;
         other[500'000] ^= 1;
         t.store.reply("GET", std::string("/api/v1/file/") + GUID, 200, other);
       },
       "Файл обновления отклонён проверкой подписи: подпись файла не совпадает с ключом издателя"},
      {"truncated signature",
       [&](Install& t) {
         t.offer(body);
         t.store.reply("GET", std::string("/api/v1/file/") + GUID + ".sig", 200, t.publisher.sign(body).substr(1));
       },
       "Файл обновления отклонён проверкой подписи: подпись файла отсутствует или повреждена"},
      {"no publisher key in this build",
       [&](Install& t) {
         t.offer(body);
         t.host.trust.publisher_key.clear();
       },
       "Файл обновления отклонён проверкой подписи: в эту сборку лаунчера не встроен ключ издателя обновлений"},
  };
#endif
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folder();
    c.arrange(*this);
    expect_text(failure(run()), std::string(FAILED) + c.expected);
    EXPECT_EQ(read_file(exe), original);
    EXPECT_FALSE(fs::exists(fresh()));
    EXPECT_FALSE(fs::exists(old()));
  }
}

}  // namespace
}  // namespace kelvoran
