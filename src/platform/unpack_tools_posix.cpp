#include "platform/unpack_tools.hpp"

namespace kelvoran::platform {

UnpackTool tar_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.label = "bsdtar";
  t.extract.program = "bsdtar";
  t.extract.args = {"-xf", archive.string(), "-C", target.string()};
  ProcessSpec list;
  list.program = "bsdtar";
  list.args = {"-tf", archive.string()};
  t.list = list;
  return t;
}

UnpackTool shell_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.label = "unzip";
  t.extract.program = "unzip";
  t.extract.args = {"-q", "-o", archive.string(), "-d", target.string()};
  ProcessSpec list;
  list.program = "unzip";
  list.args = {"-Z1", archive.string()};
  t.list = list;
  return t;
}

}  // namespace kelvoran::platform
