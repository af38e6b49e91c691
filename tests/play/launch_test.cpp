/*
 * Tests for building the game's Java command line and for starting the game. The helpers fix every
 * option except RAM and call build_launch_command with a fixed user, session and Java path, so
 * each test varies one input; classpath_entries splits the -cp value back into its pieces. The
 * build tests cover splitting and allow-listing argument text, memory flags, the built-in line
 * against a server-supplied one with or without the player's override, placeholders, pack folder
 * checks and the libraries walk. The launch_game tests start a real process from a prepared Java
 * and game jar and read the report it leaves in the pack folder.
 */
#include "game/launch.hpp"

#include "play_support.hpp"
#include "support/links.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// A 1280x720 window, not fullscreen, with no custom JVM text; only the maximum and the optional
// initial heap vary.
LaunchOptions options_with(uint32_t ram, std::optional<uint32_t> xms = std::nullopt) {
  LaunchOptions o;
  o.ram_mb = ram;
  o.xms_mb = xms;
  o.game_width = 1280;
  o.game_height = 720;
  o.fullscreen = false;
  o.custom_jvm_args = "";
  return o;
}

// The Java path is only placed in the command and never run. On failure the error is reported and
// an empty list returned, so the caller's comparisons fail rather than index past the end.
std::vector<std::string> command_args(const fs::path& root, const ProfileReadInfoDto& info, const LaunchOptions& o,
                                      bool pack_override = false, std::string_view gateway = "http://gw") {
  auto cmd = build_launch_command("/j/javaw.exe", root, info, "Steve", "uuid-1", "token-1", o, "Pack",
                                  pack_override, gateway);
  EXPECT_TRUE(cmd.has_value()) << (cmd ? "" : cmd.error());
  return cmd ? cmd->args : std::vector<std::string>{};
}

// The entries of the "-cp" argument.
std::vector<std::string> classpath_entries(const std::vector<std::string>& args) {
  // Returns nothing if -cp is missing or last. Otherwise cuts the value at each separator: with a
  // ':' separator, "a.jar:b.jar" gives a.jar and b.jar, and an empty value gives no entries at
  // all.
  auto cp = std::find(args.begin(), args.end(), "-cp");
  EXPECT_NE(cp, args.end());
  if (cp == args.end() || cp + 1 == args.end()) return {};
  std::vector<std::string> entries;
  for (std::string_view rest = *(cp + 1); !rest.empty();) {
    auto at = rest.find(CLASSPATH_SEPARATOR);
    entries.emplace_back(rest.substr(0, at));
    // At the last piece find returns npos and rest becomes empty, ending the loop, so a trailing
    // separator adds no empty entry.
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + CLASSPATH_SEPARATOR.size());
  }
  return entries;
}

TEST(SplitArgs, QuotesToggleAndWhiteSpaceSeparates) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // Any ASCII white space separates; quotes only toggle grouping, so x""y joins to xy and a lone
  // pair of quotes makes no token; a backslash before a quote stays in the token instead of
  // escaping it.
  const Case cases[] = {
      {"a b\tc\n\rd", {"a", "b", "c", "d"}},
      {"  \"-Duser.language=ru\"  ", {"-Duser.language=ru"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"\"y \"\"", {"xy"}},
      {"C:\\a\\b \"q\\\"", {"C:\\a\\b", "q\\"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_args(c.text), c.tokens) << c.text;
}

// Kept and rejected flags each stay in input order. -XX:+UseZGC passes while -XX:+UseSharedArchive
// and -XX:Flags do not, and among the -D properties only file.encoding does, so acceptance goes by
// listed flag, not by prefix; a bare -X is refused.
TEST(FilterJvmArgs, AllowListKeepsMemoryAndSafeFlags) {
  auto r = filter_jvm_args("-Xmx4G -XX:+UseZGC -javaagent:x.jar -XX:OnOutOfMemoryError=y -Dfile.encoding=UTF-8 "
                           "-Dfoo=1 -XX:Flags=f -XX:+UseSharedArchive @args -Xss2m -X");
  EXPECT_THAT(r.accepted, ElementsAre("-Xmx4G", "-XX:+UseZGC", "-Dfile.encoding=UTF-8", "-Xss2m"));
  EXPECT_THAT(r.rejected, ElementsAre("-javaagent:x.jar", "-XX:OnOutOfMemoryError=y", "-Dfoo=1", "-XX:Flags=f",
                                      "-XX:+UseSharedArchive", "@args", "-X"));
}

TEST(FilterJvmArgs, RejectionIsOneStandardErrorLine) {
  testing::internal::CaptureStderr();
  // Rejected flags go to standard error as one line, joined by spaces after the Russian prefix,
  // and only the accepted ones are returned.
  auto kept = filter_custom_jvm_args("-Xmx4G -javaagent:x.jar -XX:OnOutOfMemoryError=y");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(kept, ElementsAre("-Xmx4G"));
  EXPECT_EQ(err, "Недопустимые JVM-аргументы отброшены: -javaagent:x.jar -XX:OnOutOfMemoryError=y\n");
}

TEST(BuildLaunchCommand, MemoryArguments) {
  TempDir tmp;
  struct Case {
    uint32_t ram;
    std::optional<uint32_t> xms;
    std::string xms_arg, xmx_arg;
  };
  // Without an initial heap the cases expect 2048M capped at RAM (8192 gives 2048, 1024 gives
  // 1024); a given one above RAM is cut to RAM (16000 gives 4096), one below is kept (512).
  const Case cases[] = {{8192, std::nullopt, "-Xms2048M", "-Xmx8192M"},
                        {1024, std::nullopt, "-Xms1024M", "-Xmx1024M"},
                        {4096, 16000, "-Xms4096M", "-Xmx4096M"},
                        {4096, 512, "-Xms512M", "-Xmx4096M"}};
  for (const auto& c : cases) {
    auto args = command_args(tmp.path(), {}, options_with(c.ram, c.xms));
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], c.xms_arg);
    EXPECT_EQ(args[1], c.xmx_arg);
  }
}

TEST(BuildLaunchCommand, BuiltInLineWithSession) {
  TempDir tmp;
  fs::path game = tmp.path() / "game data" / "Pack";
  // Of these entries only lib1.jar should reach the classpath: the upper-case UPPER.JAR, the file
  // named just .jar and the folder dir.jar are all passed over.
  write_file(game / "libraries" / "a" / "lib1.jar", "x");
  write_file(game / "libraries" / "UPPER.JAR", "x");
  write_file(game / "libraries" / ".jar", "x");
  fs::create_directories(game / "libraries" / "dir.jar");
  write_file(game / "Pack.jar", "x");
  // client.jar is not in the expected classpath; the pack's own jar, named after the pack, follows
  // the libraries.
  write_file(game / "client.jar", "x");
  fs::create_directories(game / "natives");

  ProfileReadInfoDto info;
  auto o = options_with(4096);
  // -javaagent is rejected and -Xss4m kept, landing after the library path flag; the rejection
  // line on standard error is captured and dropped.
  o.custom_jvm_args = "-Xss4m -javaagent:evil.jar";
  o.fullscreen = true;
  testing::internal::CaptureStderr();
  auto args = command_args(tmp.path(), info, o);
  testing::internal::GetCapturedStderr();

  std::string sep(CLASSPATH_SEPARATOR);
  std::string cp = (game / "libraries" / "a" / "lib1.jar").string() + sep + (game / "Pack.jar").string();
  std::vector<std::string> expected = {"-Xms2048M", "-Xmx4096M"};
  for (auto f : BUILTIN_JVM_FLAGS) expected.emplace_back(f);
  // Assets come from "shared data" beside "game data", and with an empty info the asset index is
  // 1.21.1; --fullscreen is added because the option is set.
  expected.insert(expected.end(),
                  {"-Djava.library.path=" + (game / "natives").string(), "-Xss4m", "-cp", cp,
                   "net.minecraft.client.main.Main", "--username", "Steve", "--version", "Pack", "--gameDir",
                   game.string(), "--assetsDir", (tmp.path() / "shared data" / "assets").string(), "--assetIndex",
                   "1.21.1", "--uuid", "uuid-1", "--accessToken", "token-1", "--userType", "mojang", "--versionType",
                   "release", "--width", "1280", "--height", "720", "--fullscreen"});
  EXPECT_EQ(args, expected);
}

// With no files on disk -cp still gets an argument, an empty one, and no library path flag appears
// since there is no natives folder; the version and profile name come from the info.
TEST(BuildLaunchCommand, EmptyClasspathWithoutLibrariesOrClientJar) {
  TempDir tmp;
  ProfileReadInfoDto info;
  info.profileName = "Ver";
  info.minecraftVersion = "1.20.1";
  auto args = command_args(tmp.path(), info, options_with(4096));
  auto cp = std::find(args.begin(), args.end(), "-cp");
  ASSERT_NE(cp, args.end());
  EXPECT_EQ(*(cp + 1), "");
  EXPECT_THAT(args, Not(testing::Contains(HasSubstr("-Djava.library.path="))));
  EXPECT_THAT(args, testing::Contains("1.20.1"));
  EXPECT_THAT(args, testing::Contains("Ver"));
}

// A profile name climbing out of the root would reach evil.jar; the expected classpath holds only
// the pack folder's minecraft.jar, so the name is not used as a file path.
TEST(BuildLaunchCommand, VersionNameCannotPointOutsideTheGameFolder) {
  TempDir tmp;
  write_file(tmp.path() / "evil.jar", "x");
  write_file(tmp.path() / "game data" / "Pack" / "minecraft.jar", "x");
  ProfileReadInfoDto info;
  info.profileName = "../../evil";
  auto args = command_args(tmp.path(), info, options_with(4096));
  auto cp = std::find(args.begin(), args.end(), "-cp");
  ASSERT_NE(cp, args.end());
  EXPECT_EQ(*(cp + 1), (tmp.path() / "game data" / "Pack" / "minecraft.jar").string());
}

TEST(PackGameFolder, LeadingSeparatorsAndEscapes) {
  fs::path root = "/root";
  struct Case {
    std::optional<std::string> rel;
    std::optional<fs::path> folder;
  };
  // A missing path gives "game data/<pack>"; leading slashes and backslashes of either kind are
  // stripped and an empty path gives the root. Escapes, drive paths, device names in any case or
  // with an extension, trailing dots or spaces and colons are refused, while longer names that
  // merely begin like a device pass.
  const Case cases[] = {
      {std::nullopt, root / "game data" / "Pack"},
      {"/game data/Pack", root / "game data" / "Pack"},
      {"\\game data\\Pack", root / "game data" / "Pack"},
      {"/\\x", root / "x"},
      {"\\/x", root / "x"},
      {"", root},
      {"a/../../etc", std::nullopt},
      {"C:\\Windows", std::nullopt},
      // Names that Windows takes for a device, or stores under another name.
      {"game data/CON", std::nullopt},
      {"game data/nul.txt", std::nullopt},
      {"COM1.jar", std::nullopt},
      {"LPT9", std::nullopt},
      {"game data/com0", std::nullopt},
      {"CONOUT$", std::nullopt},
      {"aux/x", std::nullopt},
      {"game data/Pack.", std::nullopt},
      {"game data/Pack ", std::nullopt},
      {"game data/Pack:x", std::nullopt},
      {"game data/console", root / "game data" / "console"},
      {"com10", root / "com10"},
      {"lpt", root / "lpt"},
      {"auxiliary", root / "auxiliary"},
  };
  for (const auto& c : cases) {
    ProfileReadInfoDto info;
    info.releativePath = c.rel;
    auto f = pack_game_folder(root, info, "Pack");
    if (c.folder) {
      ASSERT_TRUE(f.has_value()) << c.rel.value_or("<none>");
      // Both sides are normalized lexically, so mixed separators or dot segments do not make equal
      // folders differ.
      EXPECT_EQ(f->lexically_normal(), c.folder->lexically_normal()) << c.rel.value_or("<none>");
    } else {
      ASSERT_FALSE(f.has_value()) << c.rel.value_or("<none>");
      EXPECT_THAT(f.error(), HasSubstr("Недопустимая папка сборки с сервера"));
    }
  }
  // The default folder is named after the pack.
  EXPECT_FALSE(pack_game_folder(root, ProfileReadInfoDto{}, "NUL"));
}

TEST(BuildLaunchCommand, ServerLineWithOverride) {
  TempDir tmp;
  ProfileReadInfoDto info;
  info.arguments = "-Xmx2G --width 800 --fullscreen true -cp a.jar Main --height=5 --fullscreen=1 --x";
  auto o = options_with(4096, 1024);
  o.custom_jvm_args = "-Dfile.encoding=UTF-8";
  auto args = command_args(tmp.path(), info, o, true);
  // With the override the server's -Xmx2G is dropped and the player's heap flags and custom JVM
  // text lead; --width, --height and --fullscreen are removed with their values or in = form, --x
  // is kept, and the player's size is appended at the end.
  EXPECT_THAT(args, ElementsAre("-Xms1024M", "-Xmx4096M", "-Dfile.encoding=UTF-8", "-cp", "a.jar", "Main", "--x",
                                "--width", "1280", "--height", "720"));
}

TEST(BuildLaunchCommand, ServerLineWithoutOverride) {
  TempDir tmp;
  ProfileReadInfoDto info;
  info.arguments = "-Xmx2G -Xms1G --width 800 --fullscreen true -cp a.jar Main";
  auto args = command_args(tmp.path(), info, options_with(4096), false);
  // Without the override the server's heap flags are replaced in place, keeping its order with
  // -Xmx before -Xms, and its window arguments stay as written.
  EXPECT_THAT(args, ElementsAre("-Xmx4096M", "-Xms2048M", "--width", "800", "--fullscreen", "true", "-cp", "a.jar",
                                "Main"));
}

TEST(BuildLaunchCommand, ServerLineLookAhead) {
  TempDir tmp;
  ProfileReadInfoDto info;
  info.arguments = "--width abc --height -12 --fullscreen TRUE --width 99999999999 --fullscreen";
  // Each window flag takes the next token only if it fits: abc and 99999999999 are not taken as
  // values, so both stay while their flags go; -12 and TRUE are consumed, and a final --fullscreen
  // with nothing after it is simply dropped.
  auto args = command_args(tmp.path(), info, options_with(4096), true);
  EXPECT_THAT(args, ElementsAre("-Xms2048M", "-Xmx4096M", "abc", "99999999999", "--width", "1280", "--height", "720"));
}

TEST(BuildLaunchCommand, ServerPlaceholdersAndUnknownOnes) {
  TempDir tmp;
  ProfileReadInfoDto info;
  info.arguments = "-javaagent:{localPath}/authlib.jar={authEndpoint} {unknown} \"{localPath}/a b\"";
  // {localPath} becomes the root and {authEndpoint} the gateway joined to the authlib path without
  // a doubled slash; an unknown placeholder stays as written, and quotes keep "{localPath}/a b"
  // one argument.
  auto args = command_args(tmp.path(), info, options_with(4096), false, "https://gw.example/");
  std::string root = tmp.path().string();
  EXPECT_THAT(args, ElementsAre("-javaagent:" + root + "/authlib.jar=https://gw.example/api/v1/integrations/authlib/minecraft",
                                "{unknown}", root + "/a b"));
}

TEST(BuildLaunchCommand, BlankServerTextSelectsBuiltInLine) {
  TempDir tmp;
  // Unicode white space counts, not only ASCII: ideographic space, no-break
  // space, line separator, narrow no-break space.
  for (std::string blank : {"   \t", "", "\u3000", "\u00a0", " \u3000\u00a0\t\u2028\u202f\n"}) {
    SCOPED_TRACE(blank);
    ProfileReadInfoDto info;
    info.arguments = blank;
    auto args = command_args(tmp.path(), info, options_with(4096));
    EXPECT_THAT(args, testing::Contains("net.minecraft.client.main.Main"));
  }
  ProfileReadInfoDto server;
  server.arguments = "\u3000-cp a.jar Main\u00a0";
  // Text that is not blank is split only at ASCII white space, so the ideographic and no-break
  // spaces stay inside the first and last tokens.
  EXPECT_THAT(command_args(tmp.path(), server, options_with(4096)), ElementsAre("\u3000-cp", "a.jar", "Main\u00a0"));
}

TEST(UnicodeWhiteSpace, TrimKnowsMoreThanAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u3000 java \u00a0", "java"},
      {"\u2003\u2028x y\u205f", "x y"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"\xff x \xff", "\xff x \xff"},  // ill-formed bytes are kept
      {"\u3000", ""},
      {"", ""},
  };
  // Trimming only touches the ends: ill-formed bytes are not white space, so they stop it and the
  // inner spaces survive; blankness matches an empty trim.
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim_unicode_white_space(text), trimmed) << text;
    EXPECT_EQ(is_unicode_blank(text), trimmed.empty()) << text;
  }
}

TEST(BuildLaunchCommand, ClasspathWalkPassesOverUnreadableEntries) {
  TempDir tmp;
  fs::path libs = tmp.path() / "game data" / "Pack" / "libraries";
  write_file(libs / "a" / "one.jar", "x");
  write_file(libs / "z" / "deep" / "two.jar", "x");
  KL_SYMLINK_OR_SKIP(libs / "missing.jar", libs / "gone.jar");      // dangling
  KL_SYMLINK_OR_SKIP(libs / "self.jar", libs / "self.jar");          // a loop
  KL_SYMLINK_OR_SKIP(libs / "nowhere", libs / "a" / "linked-dir");   // dangling folder link
  KL_SYMLINK_OR_SKIP(libs / "z", libs / "b-linked.jar");             // a folder, not a jar file
  // Dangling links, a self-loop and a link to a folder named like a jar are passed over; only the
  // two real jar files remain, in any order.
  EXPECT_THAT(classpath_entries(command_args(tmp.path(), {}, options_with(4096))),
              testing::UnorderedElementsAre((libs / "a" / "one.jar").string(),
                                            (libs / "z" / "deep" / "two.jar").string()));
}

// A stray jar whose name no UTF-8 text holds (on Windows an unpaired surrogate)
// is passed over instead of failing the launch; POSIX passes a name's bytes on.
TEST(BuildLaunchCommand, ClasspathWalkPassesOverNamesWithoutUtf8Form) {
  TempDir tmp;
  fs::path libs = tmp.path() / "game data" / "Pack" / "libraries";
  write_file(libs / "ok.jar", "x");
  const auto odd = test::non_unicode_name("odd", ".jar");
  write_file(libs / odd, "y");
  // Some file systems refuse to store such a name, so the test is skipped rather than checking a
  // file that is not there.
  if (!fs::exists(libs / odd)) GTEST_SKIP() << "wine's file system takes no name with an unpaired surrogate";
  auto entries = classpath_entries(command_args(tmp.path(), {}, options_with(4096)));
#ifdef _WIN32
  EXPECT_THAT(entries, ElementsAre((libs / "ok.jar").string()));
#else
  EXPECT_THAT(entries, testing::UnorderedElementsAre((libs / "ok.jar").string(), (libs / odd).string()));
#endif
}

// A data folder whose name no UTF-8 text holds (on Windows an unpaired
// surrogate) cannot be named to the game: a Russian error showing the name,
// not an exception. POSIX hands the name's bytes on as they are.
TEST(BuildLaunchCommand, DataFolderWithoutUtf8FormIsRefusedNotThrown) {
  TempDir tmp;
  // The root itself carries the odd name, so both the built-in line, through the game folder, and
  // the server line, through {localPath}, would have to spell it.
  const fs::path root = tmp.path() / test::non_unicode_name("data", "");
  ProfileReadInfoDto server_line;
  server_line.arguments = "-Xmx1G -Dhome={localPath} Main";
  for (const auto& info : {ProfileReadInfoDto{}, server_line}) {
    auto cmd = build_launch_command("/j/javaw.exe", root, info, "Steve", "uuid-1", "token-1", options_with(1024),
                                    "Pack", false, "http://gw");
#ifdef _WIN32
    ASSERT_FALSE(cmd.has_value());
    EXPECT_EQ(cmd.error(), "Путь нельзя передать игре: в имени есть знаки вне Юникода (" +
                               path_to_utf8_lossy(root) + ")");
    EXPECT_THAT(cmd.error(), HasSubstr("data\xEF\xBF\xBD"));
#else
    ASSERT_TRUE(cmd.has_value()) << cmd.error();
    EXPECT_THAT(cmd->args, testing::Contains(testing::AnyOf((root / "game data" / "Pack").string(),
                                                            "-Dhome=" + root.string())));
#endif
  }
}

// No Java anywhere: the player sees exactly this text.
TEST(LaunchGame, NoJavaGivesTheNotFoundText) {
  using namespace std::string_literals;
  TempDir tmp;
  ScopedEnv home("JAVA_HOME", std::nullopt);
  // A server path cut at a NUL would name this script; it must not count as a Java.
  write_file(tmp.path() / "tools" / "evil.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
  fs::permissions(tmp.path() / "tools" / "evil.sh", fs::perms::owner_all);
  ProfileReadInfoDto plain;
  ProfileReadInfoDto nul_server;
  // The s suffix keeps the embedded NUL in the string; both the server path and the player's path
  // name evil.sh up to the NUL.
  nul_server.javaPath = "{localPath}/tools/evil.sh\0/javaw.exe"s;
  auto nul_player = options_with(1024);
  nul_player.java_path = (tmp.path() / "tools" / "evil.sh").string() + "\0/javaw.exe"s;
  const std::pair<ProfileReadInfoDto, LaunchOptions> cases[] = {
      {plain, options_with(1024)}, {nul_server, options_with(1024)}, {plain, nul_player}};
  for (const auto& [info, options] : cases) {
    auto r = launch_game(tmp.path(), info, "Steve", "u", "t", options, "Pack", false, "http://gw");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "Java не найдена на вашем компьютере. Пожалуйста, убедитесь, что базовый пакет Java 21 загружен, "
              "либо установите Java 21 вручную.");
  }
  // The script would leave a .ran file beside itself if run, so its absence shows it was never
  // started.
  EXPECT_FALSE(fs::exists(tmp.path() / "tools" / "evil.sh.ran"));
}

// The player's own pick may have any name, and a non-ASCII path is the same
// path whichever way it was read.
TEST(LaunchGame, PlayersOwnJavaUnderANonAsciiPathStarts) {
  TempDir tmp;
  fs::path java = tmp.path() / fs::path(u8"Иван") / "my-java";
  place_java(java);
  fs::path game = tmp.path() / "game data" / "Pack";
  fs::create_directories(game);
  fs::copy_file(standin_game_jar(), game / "Pack.jar");
  auto o = options_with(512, 256);
  // The path is handed over as UTF-8 text and must lead back to the same folder.
  o.java_path = path_to_utf8_lossy(java);
  auto child = launch_game(tmp.path(), {}, "Steve", "uuid-1", "token-1", o, "Pack", false, "http://gw");
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(wait_exit_code(*child), 0);
}

TEST(LaunchGame, ServerJavaPathMustNameJava) {
  TempDir tmp;
  write_file(tmp.path() / "tools" / "evil.sh", "#!/bin/sh\n");
  ProfileReadInfoDto info;
  // A server path that exists but is not a Java gets its own refusal, not the not-found text.
  info.javaPath = "{localPath}/tools/evil.sh";
  auto r = launch_game(tmp.path(), info, "Steve", "u", "t", options_with(1024), "Pack", false, "http://gw");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("Недопустимый исполняемый файл Java"));
}

TEST(LaunchGame, StartsJavaWithoutInjectedOptions) {
  TempDir tmp;
  fs::path java = make_javaw_symlink(tmp.path() / "jdk");
  fs::path game = tmp.path() / "game data" / "Pack";
  fs::create_directories(game);
  fs::copy_file(standin_game_jar(), game / "Pack.jar");

  // Variables the JVM reads for extra options; the report must show none reached the child, in its
  // environment or in its system properties.
  ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dinjected.tool=1");
  ScopedEnv opts("_JAVA_OPTIONS", "-Dinjected.underscore=1");
  ScopedEnv jdk("JDK_JAVA_OPTIONS", "-Dinjected.jdk=1");
  auto o = options_with(512, 256);
  o.java_path = java.string();
  auto child = launch_game(tmp.path(), {}, "Steve", "uuid-1", "token-1", o, "Pack", false, "http://gw");
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_EQ(wait_exit_code(*child), 0);

  auto report = read_report(game / "launch-report.txt");
  EXPECT_EQ(report.main_class, "net.minecraft.client.main.Main");
  EXPECT_THAT(report.args, testing::IsSupersetOf({"--username", "Steve", "--accessToken", "token-1", "--uuid", "uuid-1"}));
  EXPECT_THAT(report.jvm, testing::IsSupersetOf({"-Xms256M", "-Xmx512M"}));
  EXPECT_FALSE(report.env.contains("JAVA_TOOL_OPTIONS"));
  EXPECT_FALSE(report.env.contains("_JAVA_OPTIONS"));
  EXPECT_FALSE(report.env.contains("JDK_JAVA_OPTIONS"));
  EXPECT_FALSE(report.props.contains("injected.tool"));
  // The child runs in the pack folder, compared through canonical paths so links in the temp path
  // do not matter, and a logs folder is created there.
  EXPECT_EQ(fs::canonical(report.cwd), fs::canonical(game));
  EXPECT_TRUE(fs::is_directory(game / "logs"));
}

TEST(LaunchGame, ProcessStartFailureText) {
  TempDir tmp;
  fs::path fake = tmp.path() / "jdk" / "bin" / "javaw.exe";
  // A file that exists but cannot be run gives the start-failure text naming the Java path.
  write_file(fake, "not a program");  // exists, but cannot be executed
  auto o = options_with(512);
  o.java_path = fake.string();
  auto r = launch_game(tmp.path(), {}, "Steve", "u", "t", o, "Pack", false, "http://gw");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("Не удалось запустить процесс игры (" + fake.string() + "): "));
}

}  // namespace
}  // namespace kelvoran
