/*
 * Checks same_path, path_starts_with and parent_folder on paths made from UTF-8 text. Each test
 * picks the Windows or the POSIX table by the build's preferred separator, so only texts in the
 * running system's own syntax are parsed. same_path is asserted in both argument orders,
 * path_starts_with in one order only, and parent_folder on a nested folder and on a root.
 */
#include "local_startup/path_comparison.hpp"

#include <gtest/gtest.h>

#include "os/path_text.hpp"

namespace vemtra::local_startup {
namespace {

namespace fs = std::filesystem;

// True only where the preferred separator is a backslash. Every test uses it to choose its table,
// so the other table is compiled but never run on that system.
constexpr bool kWindowsSyntax = fs::path::preferred_separator == '\\';

// Goes through os::path_from_utf8, so the test texts get the same text conversion as the paths the
// code under test is given.
fs::path p(std::string_view text) { return os::path_from_utf8(text); }

// One case: the two path texts and the result expected from comparing them.
struct Pair {
  const char* a;
  const char* b;
  bool expected;
};

// This system's syntax: the Windows texts in the Windows build, the POSIX ones here.
const std::vector<Pair>& same_path_cases() {
  static const std::vector<Pair> windows = {
      {"C:\\Users\\me\\data", "c:\\Users\\me\\data", true},
      {"C:\\Users\\me\\data", "C:/Users//me/data/", true},
      {"C:\\Users\\me\\data", "C:\\users\\me\\data", false},
      {"C:\\Users\\me\\data", "\\\\?\\C:\\Users\\me\\data", false},
      {"C:\\Users\\me", "C:\\Users\\me\\data", false},
      {"D:\\Users\\me", "C:\\Users\\me", false},
  };
  // Doubled and trailing separators and a "." component do not matter, but letter case does.
  static const std::vector<Pair> posix = {
      {"/home/me/data", "/home//me/data/", true},
      {"/home/me/data", "/home/me/./data", true},
      {"/home/me/data", "/home/Me/data", false},
      {"/home/me", "/home/me/data", false},
  };
  return kWindowsSyntax ? windows : posix;
}

TEST(SamePath, ComparesPrefixRootAndComponents) {
  for (const auto& c : same_path_cases()) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Asserting both orders makes a comparison that is not symmetric fail one of the two lines.
    EXPECT_EQ(same_path(p(c.a), p(c.b)), c.expected);
    EXPECT_EQ(same_path(p(c.b), p(c.a)), c.expected);
  }
}

TEST(PathStartsWith, ComparesWholeComponentsFromTheFront) {
  static const std::vector<Pair> windows = {
      {"\\\\?\\C:\\Apps\\Vemtra", "\\\\?\\C:\\Apps\\Vemtra", true},
      {"\\\\?\\C:\\Apps\\Vemtra\\data", "\\\\?\\c:\\Apps\\Vemtra", true},
      {"\\\\?\\C:\\Apps\\Vemtra-data", "\\\\?\\C:\\Apps\\Vemtra", false},
      {"\\\\?\\C:\\Apps\\vemtra\\data", "\\\\?\\C:\\Apps\\Vemtra", false},
      {"\\\\?\\D:\\Apps\\Vemtra", "\\\\?\\C:\\Apps\\Vemtra", false},
  };
  static const std::vector<Pair> posix = {
      {"/opt/vemtra", "/opt/vemtra", true},
      {"/opt/vemtra/data", "/opt/vemtra", true},
      {"/opt/vemtra-data", "/opt/vemtra", false},
      {"/opt", "/opt/vemtra", false},
  };
  for (const auto& c : kWindowsSyntax ? windows : posix) {
    SCOPED_TRACE(std::string(c.a) + " starts with " + c.b);
    EXPECT_EQ(path_starts_with(p(c.a), p(c.b)), c.expected);
  }
}

TEST(ParentFolder, DropsTheLastComponentAndNothingMore) {
  const fs::path folder = kWindowsSyntax ? p("\\\\?\\C:\\Apps\\Vemtra\\desktop-server") : p("/opt/vemtra/desktop-server");
  const fs::path parent = kWindowsSyntax ? p("\\\\?\\C:\\Apps\\Vemtra") : p("/opt/vemtra");
  // parent_folder gives a value that can be dereferenced for a nested folder and an empty one for
  // a root. The native texts are compared so that separators and prefix must match exactly.
  EXPECT_EQ(parent_folder(folder)->native(), parent.native());
  EXPECT_FALSE(parent_folder(kWindowsSyntax ? p("\\\\?\\C:\\") : p("/")));
}

}  // namespace
}  // namespace vemtra::local_startup
