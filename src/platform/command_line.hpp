// The program's own command line.
#pragma once

#include <string>
#include <vector>

namespace kelvoran::platform {

// The arguments main() received, as UTF-8. On Windows they are read again from the
// wide command line: the narrow argv there is in the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace kelvoran::platform
