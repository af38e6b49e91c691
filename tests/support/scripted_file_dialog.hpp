// A file dialog for tests: answers from a queue set up by the test and records
// every request, never showing anything. With the queue empty it answers as a
// cancelled dialog.
#pragma once

#include "platform/file_dialog.hpp"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

class ScriptedFileDialog final : public platform::FileDialog {
 public:
  std::deque<platform::DialogAnswer> answers;
  std::vector<platform::OpenFileRequest> file_requests;
  std::vector<platform::PickFolderRequest> folder_requests;

  void queue_choice(const std::filesystem::path& path) { answers.emplace_back(std::optional<std::filesystem::path>{path}); }
  void queue_cancel() { answers.emplace_back(std::optional<std::filesystem::path>{}); }
  void queue_unavailable() {
    answers.emplace_back(std::unexpected(platform::DialogError{platform::DialogFailure::Unavailable,
                                                               std::string(platform::FILE_DIALOG_UNAVAILABLE_TEXT)}));
  }
  void queue_failure(std::string text) {
    answers.emplace_back(std::unexpected(platform::DialogError{platform::DialogFailure::Failed, std::move(text)}));
  }

  platform::DialogAnswer open_file(const platform::OpenFileRequest& request) override {
    file_requests.push_back(request);
    return next();
  }
  platform::DialogAnswer pick_folder(const platform::PickFolderRequest& request) override {
    folder_requests.push_back(request);
    return next();
  }

 private:
  platform::DialogAnswer next() {
    if (answers.empty()) return std::optional<std::filesystem::path>{};
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace kelvoran::test
