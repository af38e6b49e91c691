// The file and folder dialogs on POSIX: stand-in zenity and kdialog scripts on
// PATH record each argument they get (byte for byte, one file per argument) and
// answer as the test tells them, so the tests see exactly what the launcher
// hands over and how it reads the answer.
#include <gtest/gtest.h>

#include "platform/file_dialog.hpp"
#include "support/scripted_file_dialog.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kelvoran::platform {
namespace {

class DialogPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    const char* old = std::getenv("PATH");
    // An unset PATH is saved as empty, so TearDown sets it empty rather than removing it.
    old_path_ = old ? old : "";
    // Only the stand-ins: a real zenity on the machine must not answer.
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // A stand-in program that records its arguments under record/<name>/<n>, prints
  // `answer` and exits with `code`.
  void install(const std::string& name, const std::string& answer, int code) {
    // Clears earlier recordings so arguments() reports only this run.
    const auto record = dir_ / "record" / name;
    std::filesystem::remove_all(record);
    std::filesystem::create_directories(record);
    // The answer is kept in a file and printed with cat, so any bytes, quotes and newlines
    // included, reach the caller unchanged.
    test::write_file(dir_ / (name + ".answer"), answer);
    const auto script = bin_ / name;
    // Each argument is written with printf '%s' to its own numbered file, keeping spaces, quotes
    // and newlines exact.
    test::write_file(script, "#!/bin/sh\ni=0\nfor a in \"$@\"; do printf '%s' \"$a\" > '" + record.string() +
                                 "'/$i; i=$((i+1)); done\n/bin/cat '" + (dir_ / (name + ".answer")).string() +
                                 "'\nexit " + std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
  }
  // Reads record files from 0 upward and stops at the first one missing.
  std::vector<std::string> arguments(const std::string& name) const {
    std::vector<std::string> args;
    for (int i = 0;; ++i) {
      std::ifstream in(dir_ / "record" / name / std::to_string(i), std::ios::binary);
      if (!in) break;
      args.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return args;
  }

  test::TempDir dir_;
  std::filesystem::path bin_;
  std::string old_path_;
};

TEST_F(DialogPrograms, ZenityGetsTheRequestUntouchedAndItsAnswerIsTheChosenPath) {
  // The chosen path holds Cyrillic, spaces, a semicolon and $(id), to show the answer is taken as
  // text and not parsed again.
  const std::string chosen = (dir_ / "скин с пробелом;$(id) .png").string();
  install("zenity", chosen + "\n", 0);
  const auto start = dir_ / "старт папка";
  SystemFileDialog dialog;
  OpenFileRequest request{"Выбор скина \"$(id)\" | `x`", {{"PNG", {"png"}}, {"Все", {}}}, start};
  auto answer = dialog.open_file(request);
  ASSERT_TRUE(answer) << answer.error().text;
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(answer->value(), std::filesystem::path(chosen));
  // Each filter becomes "--file-filter=Name | patterns", with bracket classes making extensions
  // case-insensitive and an empty list giving *; the start folder gets a trailing slash.
  EXPECT_EQ(arguments("zenity"),
            (std::vector<std::string>{"--file-selection", "--title=Выбор скина \"$(id)\" | `x`",
                                      "--filename=" + start.string() + "/", "--file-filter=PNG | *.[pP][nN][gG]",
                                      "--file-filter=Все | *"}));
  // No file named x in bin shows the backticks in the title were never run by a shell.
  EXPECT_FALSE(std::filesystem::exists(bin_ / "x"));

  install("zenity", "/data/игры\n", 0);
  // An empty request sends only the two mode arguments, with no title or start folder.
  auto folder = dialog.pick_folder({});
  ASSERT_TRUE(folder && folder->has_value());
  EXPECT_EQ(folder->value(), std::filesystem::path("/data/игры"));
  EXPECT_EQ(arguments("zenity"), (std::vector<std::string>{"--file-selection", "--directory"}));
}

TEST_F(DialogPrograms, KdialogAnswersWhenThereIsNoZenityAndZenityWinsWhenBothAre) {
  install("kdialog", "/opt/java/bin/java\n", 0);
  SystemFileDialog dialog;
  auto file = dialog.open_file({"Java", {{"Java", {"exe"}}, {"Архивы", {"zip", "jar"}}}, dir_ / "start"});
  ASSERT_TRUE(file && file->has_value());
  EXPECT_EQ(file->value(), std::filesystem::path("/opt/java/bin/java"));
  // For kdialog the title comes first, the start folder follows the mode, and each filter becomes
  // a "patterns|name" line.
  EXPECT_EQ(arguments("kdialog"), (std::vector<std::string>{"--title=Java", "--getopenfilename", (dir_ / "start").string(),
                                                            "*.exe|Java\n*.zip *.jar|Архивы"}));

  install("kdialog", "/игры\n", 0);
  auto folder = dialog.pick_folder({"-x", {}});
  ASSERT_TRUE(folder && folder->has_value());
  // Without a start folder kdialog gets "."; a title starting with '-' stays joined to --title= so
  // it cannot be read as an option.
  EXPECT_EQ(arguments("kdialog"), (std::vector<std::string>{"--title=-x", "--getexistingdirectory", "."}));

  install("zenity", "/from/zenity\n", 0);
  install("kdialog", "/from/kdialog\n", 0);
  auto both = dialog.open_file({});
  ASSERT_TRUE(both && both->has_value());
  // kdialog's record stays empty, so it is not started when zenity is present.
  EXPECT_EQ(both->value(), std::filesystem::path("/from/zenity"));
  EXPECT_TRUE(arguments("kdialog").empty());
}

TEST_F(DialogPrograms, CancelEmptyAnswerAndBrokenDialog) {
  struct Case {
    const char* program;
    const char* answer;
    int code;
    bool cancelled;  // else failed
  } cases[] = {
      {"zenity", "", 1, true},
      {"zenity", "/partly/typed\n", 1, true},
      {"zenity", "", 0, true},
      {"zenity", "\n", 0, true},
      {"zenity", "", 255, false},
      {"zenity", "/x\n", 5, false},
      {"kdialog", "", 1, true},
      {"kdialog", "", 2, false},
  };
  SystemFileDialog dialog;
  for (const auto& c : cases) {
    // Removing zenity each round lets the kdialog cases reach kdialog.
    std::filesystem::remove(bin_ / "zenity");
    install(c.program, c.answer, c.code);
    for (bool folder : {false, true}) {
      auto answer = folder ? dialog.pick_folder({}) : dialog.open_file({});
      SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.code) + (folder ? " folder" : " file"));
      if (c.cancelled) {
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_value());
      } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, DialogFailure::Failed);
        EXPECT_NE(answer.error().text.find(std::to_string(c.code)), std::string::npos) << answer.error().text;
      }
    }
  }
}

TEST_F(DialogPrograms, WithoutEitherProgramTheDialogIsUnavailable) {
  SystemFileDialog dialog;
  for (bool folder : {false, true}) {
    auto answer = folder ? dialog.pick_folder({}) : dialog.open_file({"PNG", {{"PNG", {"png"}}}, {}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, DialogFailure::Unavailable);
    // Both kinds of request report the same fixed unavailable text.
    EXPECT_EQ(answer.error().text, FILE_DIALOG_UNAVAILABLE_TEXT);
  }
  // A file of that name that cannot be run is not a dialog either.
  test::write_file(bin_ / "zenity", "not a program");
  ::chmod((bin_ / "zenity").c_str(), 0644);
  // A zenity that cannot be run counts as absent.
  auto answer = dialog.open_file({});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, DialogFailure::Unavailable);
}

// The fake answers queued results in order across both methods, cancels once the queue is empty,
// and records each request under its kind.
TEST(ScriptedFileDialog, AnswersInOrderRecordsRequestsAndCancelsWhenDrained) {
  test::ScriptedFileDialog fake;
  fake.queue_choice("/skins/a.png");
  fake.queue_unavailable();
  fake.queue_failure("сломалось");
  auto first = fake.open_file({"Скин", {{"PNG", {"png"}}}, {}});
  auto second = fake.pick_folder({"Папка", "/start"});
  auto third = fake.open_file({});
  auto fourth = fake.pick_folder({});
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ(first->value(), std::filesystem::path("/skins/a.png"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, DialogFailure::Unavailable);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().text, "сломалось");
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(fourth->has_value());
  ASSERT_EQ(fake.file_requests.size(), 2u);
  EXPECT_EQ(fake.file_requests[0].title, "Скин");
  EXPECT_EQ(fake.file_requests[0].filters[0].extensions, std::vector<std::string>{"png"});
  ASSERT_EQ(fake.folder_requests.size(), 2u);
  EXPECT_EQ(fake.folder_requests[0].start_folder, std::filesystem::path("/start"));
}

}  // namespace
}  // namespace kelvoran::platform
