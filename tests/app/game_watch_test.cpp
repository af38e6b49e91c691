// The game process watch: the matching rules, adoption with its age credit and
// session ends through an injected process list, and real processes.
#include "launcher/game_watch.hpp"

#include "app_fixture.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/process.hpp"
#include "platform/process_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace kelvoran;
using kelvoran::test::FakeClock;
using kelvoran::test::FakeToolkit;
using platform::ProcessInfo;
namespace fs = std::filesystem;

namespace {

// Name of the environment variable that makes GameHelper.Sleep run rather than skip; only the
// child started by the real-process test gets it, so in an ordinary run the helper test is
// skipped.
constexpr const char* HELPER_ENV = "KL_GAME_HELPER";

// Builds a ProcessInfo from pid, name, argument list and start time in that order. A start of 0 is
// what the tests use for a process whose start time is unknown.
ProcessInfo proc(std::uint32_t pid, std::string name, std::vector<std::string> args, std::int64_t start = 0) {
  return ProcessInfo{pid, std::move(name), std::move(args), start};
}

// Fixture that drives a LauncherApp with a fake toolkit and clock, with its process listing
// answered from the running vector; listings counts the calls so a test can tell whether a frame
// listed processes at all.
class GameWatchTest : public testing::Test {
 protected:
  // Members are built in declaration order, so home_ and tk exist before app is constructed,
  // whatever order this initializer list shows.
  GameWatchTest() : app(tk, {"launcher"}) {
    clock.install(app);
    // Mirrors the real listing: each name goes through the filter and only accepted entries are
    // returned, in the order of running; an empty filter keeps every entry.
    app.list_processes = [this](const platform::ProcessNameFilter& filter) {
      ++listings;
      std::vector<ProcessInfo> out;
      for (const auto& p : running)
        if (!filter || filter(p.name)) out.push_back(p);
      return out;
    };
  }

  // One frame after the watch period.
  void frame() {
    // 2001 ms puts each frame just past the watch period, so every frame checks. Frames add up to
    // a fraction over whole seconds: three frames are 6.003 s, and that fraction is what the
    // credit tests carry over.
    clock.advance(std::chrono::milliseconds(2001));
    app.begin_frame(tk);
  }

  // Returns 0 when the pack has no stats entry, so tests can compare totals without first checking
  // that the entry exists.
  std::uint64_t pack_total(const std::string& pack) const {
    auto it = app.settings.profile_stats.find(pack);
    return it == app.settings.profile_stats.end() ? 0 : it->second.total_playtime_secs;
  }

  kelvoran::test::TempHome home_;
  FakeToolkit tk;
  FakeClock clock;
  LauncherApp app;
  // What the fake listing reports, in this order; tests reorder it to change which game is listed
  // first.
  std::vector<ProcessInfo> running;
  int listings = 0;
};

}  // namespace

// A match needs a Java-like process name, compared without case and with .exe allowed, plus a
// marker text inside a single argument. Markers are case-sensitive ("Kelvoran" matches, "kelvoran"
// does not) and are never formed by joining neighbouring arguments. An empty command line never
// matches.
TEST(GameMatch, JavaAndMinecraftTests) {
  struct Case {
    const char* what;
    ProcessInfo p;
    bool match;
  } cases[] = {
      {"java with net.minecraft", proc(1, "java", {"java", "-cp", "x", "net.minecraft.client.main.Main"}), true},
      {"capital process name", proc(1, "JAVAW.EXE", {"javaw.exe", "Kelvoran"}), true},
      {"sodium in a jar name", proc(1, "javaw.exe", {"javaw", "-cp", "mods/sodium-1.jar"}), true},
      {"texts spread over arguments are joined", proc(1, "java", {"net", "minecraft"}), false},
      {"capital N", proc(1, "java", {"java", "Net.minecraft.Main"}), false},
      {"kelvoran in lower case", proc(1, "java", {"java", "kelvoran"}), false},
      {"not java", proc(1, "python3", {"python3", "net.minecraft"}), false},
      {"no command line", proc(1, "java", {}), false},
      {"invalid UTF-8 replaced", proc(1, "java", {"\xEF\xBF\xBD", "net.minecraft"}), true},
  };
  // Each case is searched as a one-entry list; only whether a match came back is compared.
  for (const auto& c : cases) EXPECT_EQ(find_running_game({c.p}).has_value(), c.match) << c.what;
}

// With no naming argument the pack is Surv10. Otherwise the last argument that names a pack
// decides, whether it is a whole argument, a path part or a substring. Within one argument the
// cases show TEST beating CreatePelk and Surv10 beating TEST.
TEST(GameMatch, PackFromArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* pack;
  } cases[] = {
      {{"java", "--profile", "CreatePelk"}, "CreatePelk"},
      {{"java", "net.minecraft"}, "Surv10"},
      {{"java", "xTESTx", "game/Surv10/x"}, "Surv10"},
      {{"java", "Surv10", "TEST"}, "TEST"},  // the last naming argument decides
      {{"java", "TEST-CreatePelk"}, "TEST"},  // within one argument TEST wins over CreatePelk
      {{"java", "Surv10TEST"}, "Surv10"},
      {{"java", "test", "createpelk"}, "Surv10"},  // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(pack_from_arguments(c.args), c.pack) << c.args.back();
}

// Both java entries match, but pid 7 is listed first and wins, and its start time and pack come
// with it; bash is passed over.
TEST(GameMatch, FirstListedMatchWins) {
  auto m = find_running_game({proc(5, "bash", {"bash"}), proc(7, "java", {"net.minecraft", "TEST"}, 100),
                              proc(9, "java", {"net.minecraft", "CreatePelk"}, 200)});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pid, 7u);
  EXPECT_EQ(m->start_time, 100);
  EXPECT_EQ(m->pack, "TEST");
}

// Age credit is given only when the pack has no recorded play time and the age is above 0 and
// strictly below ADOPT_MAX_AGE_SECS. For example, 3 hours with nothing recorded credits 10800 s,
// while 3 hours with 50 s recorded leaves the total at 50. A start in the future, a start this
// second and the limit itself all credit nothing.
TEST_F(GameWatchTest, AdoptionCreditsTheAgeOnlyForAPackWithoutPlayTime) {
  struct Case {
    const char* what;
    std::int64_t age;                   // seconds before now the game started
    std::uint64_t recorded;             // play time the pack had before
    std::uint64_t credited;             // expected at adoption
  } cases[] = {
      {"3 hours, no time yet", 3 * 3600, 0, 3 * 3600},
      {"3 hours, time recorded", 3 * 3600, 50, 0},
      {"8 days", 8 * 86400, 0, 0},
      {"just under 7 days", ADOPT_MAX_AGE_SECS - 1, 0, ADOPT_MAX_AGE_SECS - 1},
      {"exactly 7 days", ADOPT_MAX_AGE_SECS, 0, 0},
      {"start time in the future", -600, 0, 0},
      {"started this second", 0, 0, 0},
  };
  // State is reset on each pass so that every case starts with no game adopted and no session.
  for (const auto& c : cases) {
    app.settings.profile_stats.clear();
    // The entry is created only for a nonzero value, so the "no time yet" cases have no stats
    // entry at all.
    if (c.recorded) app.settings.profile_stats["CreatePelk"].total_playtime_secs = c.recorded;
    app.game_running = false;
    app.watched_pid.reset();
    app.play_session = {};
    running = {proc(4242, "java", {"java", "net.minecraft.client.main.Main", "CreatePelk"},
                    clock.unix + 2 - c.age)};  // frame() moves the wall clock by 2 s
    // The game must be adopted on this frame, with the age measured against the wall clock after
    // it has moved.
    frame();
    EXPECT_TRUE(app.game_running) << c.what;
    EXPECT_EQ(app.watched_pid, 4242u) << c.what;
    EXPECT_EQ(app.play_session.pack, "CreatePelk") << c.what;
    // An adopted game is not tied to an account, so no account statistics may appear.
    EXPECT_FALSE(app.play_session.account_uuid.has_value()) << c.what;
    EXPECT_EQ(pack_total("CreatePelk"), c.recorded + c.credited) << c.what;
    EXPECT_TRUE(app.settings.account_profile_stats.empty()) << c.what;
  }
}

// A start time of 0 is treated as unknown: the game is still adopted, under the default pack
// Surv10, but with no age credit.
TEST_F(GameWatchTest, UnknownStartTimeIsAdoptedWithoutCredit) {
  running = {proc(11, "java", {"net.minecraft"}, 0)};
  frame();
  EXPECT_TRUE(app.game_running);
  EXPECT_EQ(pack_total("Surv10"), 0u);
}

// The mark is set at adoption, and time is credited once at least 5 s has built up. At 2.001 s and
// at 4.002 s nothing is credited; at 6.003 s, 6 s is credited and 0.003 s is kept. The close then
// adds 1.5 + 2.001 + 0.003 = 3.504 s, which credits 3 whole seconds, with no 5 s minimum.
TEST_F(GameWatchTest, AdoptedGameIsCreditedEveryFiveSecondsAndClosedWhenItEnds) {
  app.settings.profile_stats["Surv10"].total_playtime_secs = 1;  // no age credit
  running = {proc(11, "java", {"net.minecraft"}, clock.unix - 100)};
  frame();
  ASSERT_TRUE(app.game_running);
  frame();  // 2.0 s: nothing credited yet, same game still runs
  EXPECT_EQ(app.watched_pid, 11u);
  EXPECT_EQ(pack_total("Surv10"), 1u);
  frame();  // 4.0 s
  frame();  // 6.0 s: 6 whole seconds credited, the fraction carries over
  EXPECT_EQ(pack_total("Surv10"), 1u + 6);
  // The extra 1.5 s and the empty list make the next frame find the game gone, and it credits the
  // remainder when it closes the session.
  clock.advance(std::chrono::milliseconds(1500));
  running.clear();
  frame();  // closed at 9.5 s: 3 more whole seconds
  EXPECT_FALSE(app.game_running);
  EXPECT_FALSE(app.watched_pid.has_value());
  EXPECT_FALSE(app.play_session.pack.has_value());
  EXPECT_EQ(pack_total("Surv10"), 1u + 9);
}

// When another matching game is listed first, the watch closes the current session, credits it and
// adopts the new game. The start times are 10 s old and both packs already hold time, so neither
// game gets age credit.
TEST_F(GameWatchTest, ADifferentGameListedFirstReplacesTheAdoptedOne) {
  app.settings.profile_stats["TEST"].total_playtime_secs = 1;
  app.settings.profile_stats["CreatePelk"].total_playtime_secs = 1;
  running = {proc(20, "java", {"net.minecraft", "TEST"}, clock.unix - 10),
             proc(21, "java", {"net.minecraft", "CreatePelk"}, clock.unix - 10)};
  frame();
  EXPECT_EQ(app.watched_pid, 20u);
  // Puts pid 21 first, so it becomes the first match on the next check.
  std::swap(running[0], running[1]);
  // Together with the frame's 2.001 s, pid 20's session lasts 5.001 s, so closing it credits 5
  // whole seconds to TEST.
  clock.advance(std::chrono::seconds(3));
  frame();
  EXPECT_EQ(app.watched_pid, 21u);
  EXPECT_EQ(app.play_session.pack, "CreatePelk");
  EXPECT_EQ(pack_total("TEST"), 1u + 5);  // the closed session's whole seconds
}

// While a launched child is alive, each frame polls that child instead of listing processes, so
// the java entry in running is neither seen nor adopted. Three frames make 6.003 s, which is
// credited to the pack and to the session's account.
TEST_F(GameWatchTest, ALaunchedGameThatRunsIsPolledWithoutAListing) {
  platform::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"30"};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto pid = child->id();
  app.game_process = std::move(*child);
  app.game_running = true;
  // Session of pack Surv10 under account uuid-1.
  app.play_session = {std::string("Surv10"), std::string("uuid-1")};
  running = {proc(99, "java", {"net.minecraft"})};  // another game is not adopted
  frame();
  frame();
  frame();
  EXPECT_EQ(listings, 0);
  EXPECT_TRUE(app.game_running);
  EXPECT_FALSE(app.watched_pid.has_value());
  EXPECT_EQ(pack_total("Surv10"), 6u);  // credited to the account too
  EXPECT_EQ(app.settings.account_profile_stats.at("uuid-1").at("Surv10").total.total_playtime_secs, 6u);

  // When it ends while the other game runs, its session is closed and the other one adopted.
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Polls the child for up to 5 s until it reports an exit; a failed poll counts as still running.
  for (int i = 0; i < 500 && app.game_process->try_wait().value_or(std::nullopt) == std::nullopt; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // In the same frame the app notices the exit, credits the remaining 2.001 s (2 whole seconds) to
  // pack and account, drops the child and lists processes once, which adopts pid 99 with no
  // account.
  frame();
  EXPECT_EQ(listings, 1);
  EXPECT_FALSE(app.game_process.has_value());
  EXPECT_EQ(app.watched_pid, 99u);
  EXPECT_FALSE(app.play_session.account_uuid.has_value());
  EXPECT_EQ(pack_total("Surv10"), 8u);
  EXPECT_EQ(app.settings.account_profile_stats.at("uuid-1").at("Surv10").total.total_playtime_secs, 8u);
}

// The child exits at once. The frame must credit its 2 whole seconds and also reap it, which the
// /proc check afterwards proves.
TEST_F(GameWatchTest, ALaunchedChildThatExitsIsNoticedWithinOneWatchPeriod) {
  platform::ProcessSpec spec;
  spec.program = "true";
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto pid = child->id();
  app.game_process = std::move(*child);
  app.game_running = true;
  app.play_session = {std::string("TEST"), std::string("uuid-1")};
  // Wait until the child has ended (a zombie until it is reaped).
  for (int i = 0; i < 500; ++i) {
    // Field three of /proc/<pid>/stat, the state, follows the last ')', since the name in
    // parentheses may itself contain ')'. State Z means ended but not yet reaped; the loop gives
    // up after about 5 s.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 700 ms plus the frame's 2001 ms makes 2.701 s, so closing credits 2 whole seconds.
  clock.advance(std::chrono::milliseconds(700));
  frame();  // 2.7 s after the launch
  EXPECT_FALSE(app.game_running);
  EXPECT_FALSE(app.game_process.has_value());
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "the ended game stays a zombie";
  EXPECT_FALSE(app.play_session.pack.has_value());
  EXPECT_EQ(pack_total("TEST"), 2u);
  EXPECT_EQ(app.settings.account_profile_stats.at("uuid-1").at("TEST").total.total_playtime_secs, 2u);
}

// With the mark an hour ahead of the monotonic clock, the elapsed time comes out negative. Neither
// the periodic checks nor the close may credit anything, and the start time of 0 rules out age
// credit.
TEST_F(GameWatchTest, AClockThatGoesBackwardsCreditsNothing) {
  running = {proc(11, "java", {"net.minecraft"}, 0)};
  frame();
  ASSERT_TRUE(app.game_running);
  app.playtime_mark = clock.mono + std::chrono::hours(1);  // the mark lies ahead
  frame();
  frame();
  frame();
  running.clear();
  frame();
  EXPECT_FALSE(app.game_running);
  EXPECT_EQ(pack_total("Surv10"), 0u);
}

// The session is adopted on the first frame and then runs 3.9 s, so exit credits 3 whole seconds
// even though 5 s have not built up. It also saves the settings, which load_settings reads back
// from disk.
TEST_F(GameWatchTest, ExitCreditsTheRemainingWholeSecondsWithoutMinimum) {
  running = {proc(11, "java", {"net.minecraft", "TEST"}, 0)};
  frame();
  clock.advance(std::chrono::milliseconds(3900));
  app.on_exit(false);
  EXPECT_EQ(pack_total("TEST"), 3u);
  EXPECT_TRUE(app.game_running);  // the session is abandoned, not closed
  EXPECT_EQ(load_settings().profile_stats.at("TEST").total_playtime_secs, 3u);
}

// With no session there is nothing to credit, and exit writes no settings file into the fresh
// temporary home.
TEST_F(GameWatchTest, ExitWithoutAGameWritesNoSettings) {
  app.on_exit(false);
  EXPECT_FALSE(fs::exists(settings_path()));
}

// ---------------------------------------------------------------- real processes

// The stand-in game: this test binary started under a name containing "java",
// sleeping until it is killed.
TEST(GameHelper, Sleep) {
  // std::_Exit ends the process at once, without exit handlers and without test-framework
  // teardown.
  if (!std::getenv(HELPER_ENV)) GTEST_SKIP();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}

// Runs this test binary under a Java-like name and checks the real listing: the name, non-ASCII
// and invalid-UTF-8 arguments, and the start time. It then adopts the process with a 3-hour age
// credit and credits its last seconds once it is killed.
TEST_F(GameWatchTest, ARealJavaNamedGameIsAdoptedAndCreditedWhenKilled) {
  // A link named like a Java runtime pointing at this test binary.
  const fs::path link = home_.root() / "fakejava";
  // The listed process name comes from the link, so it reads "fakejava" while the code run is this
  // binary.
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), link);
  platform::ProcessSpec spec;
  spec.program = link;
  // The non-ASCII argument must come back unchanged. The two invalid bytes must each come back as
  // one replacement character.
  spec.args = {"--gtest_filter=GameHelper.Sleep", "-Dos.name=Привет", "net.minecraft.client.main.Main",
               "--gameDir", "game data/CreatePelk", "\xFF\xFE"};
  spec.env_set = {{HELPER_ENV, "1"}};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  const std::uint32_t pid = child->id();

  // The real listing, narrowed to the helper so that other games on this machine do not count.
  app.list_processes = [pid](const platform::ProcessNameFilter& filter) {
    auto all = platform::list_processes(filter);
    std::erase_if(all, [pid](const ProcessInfo& p) { return p.pid != pid; });
    return all;
  };
  std::vector<ProcessInfo> seen;
  // Before exec the child still shows the parent's command line; the count check waits for the
  // program path plus the given arguments.
  for (int i = 0; i < 500; ++i) {  // until exec has replaced the command line
    seen = app.list_processes({});
    if (!seen.empty() && seen[0].args.size() == spec.args.size() + 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "fakejava");
  EXPECT_EQ(seen[0].args[2], "-Dos.name=Привет");
  EXPECT_EQ(seen[0].args.back(), "\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::int64_t wall = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  EXPECT_LE(std::abs(seen[0].start_time - wall), 5);

  // Moves the app's wall clock 3 hours ahead, so the fresh process looks 3 hours old. That is
  // below the adoption limit, so the pack, which has no time yet, gets about 10800 s; the
  // tolerance covers the whole-second start time.
  app.clock.unix_seconds = [wall] { return wall + 3 * 3600; };  // as if the game started 3 hours ago
  frame();
  EXPECT_TRUE(app.game_running);
  EXPECT_EQ(app.watched_pid, pid);
  EXPECT_EQ(app.play_session.pack, "CreatePelk");
  const std::uint64_t age_credit = pack_total("CreatePelk");
  EXPECT_NEAR(static_cast<double>(age_credit), 3 * 3600.0, 10.0);

  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // The wait reaps the child, so the next frame's listing no longer shows it.
  ASSERT_TRUE(child->wait().has_value());
  // 1 s plus the frame's 2001 ms makes 3.001 s since adoption, which credits 3 more whole seconds
  // at the close.
  clock.advance(std::chrono::seconds(1));
  frame();
  EXPECT_FALSE(app.game_running);
  EXPECT_FALSE(app.watched_pid.has_value());
  EXPECT_EQ(pack_total("CreatePelk"), age_credit + 3);
}

// An unfiltered listing must include this process, with arguments and a start time in epoch
// seconds. A filter that refuses every name must yield an empty list, yet it must have been asked
// at least once.
TEST(ProcessList, SeesItselfAndSkipsWhatTheFilterRefuses) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  auto all = platform::list_processes();
  auto me = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == self; });
  ASSERT_NE(me, all.end());
  EXPECT_FALSE(me->args.empty());
  EXPECT_GT(me->start_time, 1'600'000'000);
  int asked = 0;
  auto none = platform::list_processes([&](std::string_view) {
    ++asked;
    return false;
  });
  EXPECT_TRUE(none.empty());
  EXPECT_GT(asked, 0);
}

TEST(ProcessList, OddNamesAndProcessesThatComeAndGo) {
  kelvoran::test::TempHome home;
  // A name with ") " inside it must not shift the fields of /proc/<pid>/stat.
  const fs::path link = home.root() / "a) R 1 2 (java";
  fs::create_symlink("/bin/sleep", link);
  platform::ProcessSpec spec;
  spec.program = link;
  spec.args = {"30"};
  auto odd = platform::start_process(spec);
  ASSERT_TRUE(odd.has_value()) << odd.error();

  // Short-lived processes end while the lists are taken.
  std::atomic<bool> stop{false};
  // Starts and reaps short-lived processes in a loop, so entries vanish while the listings are
  // being read; the listing has to cope with that.
  std::thread churn([&] {
    platform::ProcessSpec t;
    t.program = "true";
    while (!stop.load())
      if (auto p = platform::start_process(t)) (void)p->wait();
  });
  const std::int64_t wall =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  bool seen = false;
  for (int i = 0; i < 30; ++i) {
    // The odd name ends in "(java", so is_java_process_name lets it through.
    for (const auto& p : platform::list_processes(is_java_process_name)) {
      if (p.pid != odd->id()) continue;
      if (p.args.size() < 2) continue;  // not yet replaced by exec
      seen = true;
      EXPECT_EQ(p.name, "a) R 1 2 (java");
      EXPECT_LE(std::abs(p.start_time - wall), 5);
    }
  }
  // The churn thread is stopped and joined before the sleeping child is killed and reaped.
  stop = true;
  churn.join();
  ::kill(static_cast<pid_t>(odd->id()), SIGKILL);
  (void)odd->wait();
  EXPECT_TRUE(seen);
}
