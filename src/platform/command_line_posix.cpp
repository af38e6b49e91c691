#include "platform/command_line.hpp"

namespace kelvoran::platform {

// Copies every argv entry unchanged, the program path included.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kelvoran::platform
