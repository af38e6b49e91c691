/*
 * Starts the Java from make_javaw_symlink on the game jar, with a system property naming the
 * report file, and waits for exit code 0. It then checks that read_report gets back the main
 * class, the program arguments after it, the JVM options, the properties, the environment and the
 * working directory. Values with a space, a newline and a tab come back unchanged.
 */
#include "play_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

// The stand-in game reports its arguments, properties and environment where the tests look.
TEST(StandInGame, ReportsHowItWasStarted) {
  TempDir tmp;
  fs::path java = make_javaw_symlink(tmp.path() / "jdk");
  fs::path out = tmp.path() / "report.txt";
  platform::ProcessSpec spec;
  spec.program = java;
  // "line\nbreak" here and the tab in the environment value exercise the escapes that unescape
  // reverses.
  spec.args = {"-Dkelvoran.standin.out=" + out.string(), "-Dx.y=a b", "-cp", standin_game_jar().string(),
               "net.minecraft.client.main.Main", "--gameDir", tmp.path().string(), "line\nbreak"};
  spec.working_dir = tmp.path();
  spec.env_set = {{"KL_STANDIN_PROBE", "tab\there"}};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_EQ(wait_exit_code(*child), 0);

  auto r = read_report(out);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.main_class, "net.minecraft.client.main.Main");
  EXPECT_THAT(r.args, testing::ElementsAre("--gameDir", tmp.path().string(), "line\nbreak"));
  EXPECT_THAT(r.jvm, testing::Contains("-Dx.y=a b"));
  EXPECT_EQ(r.props["x.y"], "a b");
  EXPECT_EQ(r.env["KL_STANDIN_PROBE"], "tab\there");
  EXPECT_EQ(fs::canonical(r.cwd), fs::canonical(tmp.path()));
  // No "report.txt.tmp" may remain beside the report once the process has exited.
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

}  // namespace
}  // namespace kelvoran
