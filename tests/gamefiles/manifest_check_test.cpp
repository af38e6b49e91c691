/*
 * Checks the offline parts of manifest handling: single-path screening with manifest_path_problem,
 * whole-list checking with check_manifest_files, the comparison key from manifest_path_key, the
 * request body from manifest_request_body and strict parsing with read_manifest_answer. Each test
 * feeds hand-built inputs and compares either a plain pass or fail or the exact Russian error
 * text. The tests share no state, so they can run in any order.
 */
#include "net/manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

// A well-formed 40-digit hex hash that passes the SHA-1 format check, so the cases that use it
// differ only in path, name or size.
const std::string HASH = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Each pair is a path and whether it should be accepted. Leading slashes, backslashes and doubled
// separators pass. Drive letters, colons, a NUL byte and paths that reduce to nothing are refused.
// So are Windows device names, whether bare, with an extension ("Com1.tar.gz") or written with
// superscript digits, and components ending in a dot or a space ("...", "P ").
// std::string_literals supplies the ""s suffix, which keeps the embedded NUL in "a\0b.jar"s.
TEST(ManifestCheck, PathsThatCannotLeaveTheRoot) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"game data/P/mods/a.jar", true},
      {"/game data/P/a.jar", true},
      {"\\game data\\P\\a.jar", true},
      {"/\\x", true},
      {"game data//P/a.jar", true},
      // ".", ".." and empty components are skipped when the path is placed under
      // the root, so they are harmless.
      {"../../x", true},
      {"game data/P/../../../x", true},
      {"game data/./x", true},
      {"..\\..\\mods\\a.jar", true},
      {"game data/..", true},
      // Nothing but skipped components: the root itself.
      {"..", false},
      {"../..", false},
      {"./", false},
      {"/./../", false},
      {"C:\\x", false},
      {"C:x", false},
      {"game data/a.jar:stream", false},
      {"", false},
      {"///", false},
      {"game data/P/", false},
      {"game data/a\0b.jar"s, false},
      // Names that Windows takes for a device, or stores under another name.
      {"CON", false},
      {"game data/P/mods/nul.txt", false},
      {"game data/P/COM1.jar", false},
      {"game data/LPT9", false},
      {"aux/x.txt", false},
      {"game data/P/Com1.tar.gz", false},
      {"game data/prn", false},
      {"game data/P/con .txt", false},
      {"game data/P/COM\u00b9.jar", false},
      {"game data/P/lpt\u00b3", false},
      {"game data/COM0", false},
      {"game data/P/lpt0.jar", false},
      {"game data/CONIN$", false},
      {"game data/P/conout$.log", false},
      {"game data/P/mods/a.jar.", false},
      {"game data/P/mods/a.jar ", false},
      {"game data/P /a.jar", false},
      {"game data/.../a.jar", false},
      // Ordinary names that only look alike.
      {"game data/P/console.txt", true},
      {"game data/com10", true},
      {"game data/lpt", true},
      {"game data/conin", true},
      {"game data/com00", true},
      {"auxiliary/x.txt", true},
      {"game data/nul_x.jar", true},
      {"game data/P/com\u00b9x.jar", true},
      {"game data/.hidden/a..b.jar", true},
  };
  // The trace labels a failing case with the path in printable form, which matters for the NUL and
  // non-ASCII cases.
  for (const auto& [path, ok] : cases) {
    SCOPED_TRACE(printable_path_text(path));
    // has_value() means a problem was found, so it is negated before comparing with the expected
    // acceptance.
    EXPECT_EQ(!manifest_path_problem(path).has_value(), ok);
  }
}

// check_manifest_files takes the first bad entry in list order and reports it with its path as
// given. Two entries that reduce to one key are accepted only when their size and hash agree.
TEST(ManifestCheck, RefusesBadEntriesWithRussianText) {
  using namespace std::string_literals;
  // Entries are braced in field order: directory, name, size, hash.
  auto check = [](std::vector<ProfileFileDto> files) { return check_manifest_files(files); };
  EXPECT_TRUE(check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"game data/P/b.jar", "b.jar", 1, HASH}}));
  // The same file twice with the same content is harmless.
  EXPECT_TRUE(check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"/game data/p/A.jar", "a.jar", 1, HASH}}));

  // A colon anywhere in the path is refused with the "drive or stream in the name" reason, even
  // inside a later component.
  auto bad_path = check({{"game data/C:x", "x", 1, HASH}});
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error(),
            "Манифест файлов отклонён: недопустимый путь файла \"game data/C:x\" (диск или поток в имени)");
  // The valid first entry does not mask the second. The error quotes the refused path exactly as
  // sent and gives the device-name-or-trailing-dot reason.
  auto device = check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"game data/P/mods/nul.txt", "nul.txt", 1, HASH}});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "Манифест файлов отклонён: недопустимый путь файла \"game data/P/mods/nul.txt\" "
                            "(имя устройства Windows или точка либо пробел в конце имени)");
  // One entry with ".." components does not refuse the manifest.
  EXPECT_TRUE(check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"../../game data/P/../b.jar", "b.jar", 1, HASH}}));
  // "../.." has only skipped components and so names the root. The reason is "empty path", and one
  // such entry refuses the whole manifest.
  auto root_itself = check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"../..", "x", 1, HASH}});
  ASSERT_FALSE(root_itself);
  EXPECT_EQ(root_itself.error(), "Манифест файлов отклонён: недопустимый путь файла \"../..\" (пустой путь)");

  // A NUL byte in the path is written as \x00 in the error, so the message stays one printable
  // line.
  auto nul = check({{"a\0b"s, "x", 1, HASH}});
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().find("a\\x00b"), std::string::npos) << nul.error();

  // The cases are non-hex text, an empty value, 41 digits and 40 characters containing a non-hex
  // letter. Each one must give the "invalid SHA-1" text.
  for (const std::string& hash : std::vector<std::string>{"xyz", "", HASH + "0", "da39a3ee5e6b4b0d3255bfef95601890afd8070g"}) {
    auto r = check({{"a.jar", "a.jar", 1, hash}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("неверный SHA-1"), std::string::npos);
  }
  // A NUL byte in the name field is refused as well, not only in the path.
  EXPECT_FALSE(check({{"a.jar", "a\0.jar"s, 1, HASH}}));

  // The paths differ only in case, so they share one key. With different sizes this is the "listed
  // twice" error, unlike the earlier same-size, same-hash pair that passed.
  auto dup = check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"game data/P/A.jar", "a.jar", 2, HASH}});
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("указан дважды"), std::string::npos);
  // Skipped components do not hide that two entries name one file.
  auto dotted = check({{"game data/P/a.jar", "a.jar", 1, HASH}, {"game data/../P/./a.jar", "a.jar", 1, std::string(40, '0')}});
  // "game data/../P/./a.jar" loses its ".." and "." components and becomes "game data/P/a.jar",
  // matching the first entry. Because the hash differs, the duplicate error names the second entry
  // as written.
  ASSERT_FALSE(dotted);
  EXPECT_EQ(dotted.error(), "Манифест файлов отклонён: файл \"game data/../P/./a.jar\" указан дважды с разным содержимым");
  // Worked example of the key. Separators are unified, ".." and "." are dropped and letters are
  // folded, so both sides become "game data/p/a.jar".
  EXPECT_EQ(manifest_path_key("/../Game Data\\./P/../A.JAR"), manifest_path_key("game data/p/a.jar"));
}

// The body is compact JSON with keys in alphabetical order. The fixed fields are isFullScreen
// false, osArchitecture "64", osType "3" and a 900 by 600 window. The quote inside the token comes
// out escaped as \".
TEST(ManifestRequest, BodyIsCompactWithSortedKeys) {
  auto body = manifest_request_body("Pack1", "Steve", "uuid-1", "tok\"en", 8192);
  EXPECT_EQ(body,
            R"({"isFullScreen":false,"osArchitecture":"64","osType":"3","profileName":"Pack1","ramSize":8192,)"
            R"("userAccessToken":"tok\"en","userName":"Steve","userUuid":"uuid-1","windowHeight":600,"windowWidth":900})");
}

// The data value may be an object or an array, and a file record may be an object or a
// four-element array. Unknown keys such as "extra" are skipped. Types, counts, duplicate keys and
// trailing text are all strict.
TEST(ManifestRead, StrictRecords) {
  const std::string file = R"({"directory":"game data/P/a.jar","name":"a.jar","size":5,"hash":")" + HASH + R"("})";
  {
    // The key read into releativePath is "releativePath"; "relativePath" is ignored. The
    // array-form record with hash "h" parses, because hash format is checked later by
    // check_manifest_files and not here.
    auto r = read_manifest_answer(R"({"data":{"releativePath":"P","relativePath":"ignored","files":[)" + file +
                                  R"(,["b","b",0,"h"]]},"extra":[{"x":1}]})");
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->data);
    EXPECT_EQ(r->data->releativePath, "P");
    ASSERT_EQ(r->data->files.size(), 2u);
    EXPECT_EQ(r->data->files[0].size, 5u);
    EXPECT_EQ(r->data->files[1].directory, "b");
  }
  {
    // An empty data object gives an empty file list, whereas an explicit "files":null is refused
    // below.
    auto r = read_manifest_answer(R"({"data":{}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->data->files.empty());
  }
  {
    // Array form: eleven elements required, files may be left off.
    auto r = read_manifest_answer(R"({"data":[null,null,null,null,null,null,null,null,null,null,null]})");
    // Eleven nulls are accepted and ten are refused, so the array form needs at least eleven
    // elements.
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(read_manifest_answer(R"({"data":[null,null,null,null,null,null,null,null,null,null]})"));
  }
  // Every body must fail to parse. The cases are a null file list, a missing hash, a negative,
  // fractional or string size, and a size too large for an unsigned 64-bit integer. The rest are a
  // repeated key, a wrongly typed javaPath, text as data, a null "errors", trailing text after the
  // JSON and an empty body.
  const std::vector<std::string> unreadable = {
      R"({"data":{"files":null}})",
      R"({"data":{"files":[{"directory":"a","name":"a","size":1}]}})",
      R"({"data":{"files":[{"directory":"a","name":"a","size":-1,"hash":"h"}]}})",
      R"({"data":{"files":[{"directory":"a","name":"a","size":1.5,"hash":"h"}]}})",
      R"({"data":{"files":[{"directory":"a","name":"a","size":"1","hash":"h"}]}})",
      R"({"data":{"files":[{"directory":"a","name":"a","size":18446744073709551616,"hash":"h"}]}})",
      R"({"data":{"files":[{"directory":"a","directory":"b","name":"a","size":1,"hash":"h"}]}})",
      R"({"data":{"javaPath":5}})",
      R"({"data":"text"})",
      R"({"data":{},"errors":null})",
      R"({"data":{}} x)",
      "",
  };
  for (const auto& body : unreadable) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(read_manifest_answer(body));
  }
}

}  // namespace
}  // namespace kelvoran
