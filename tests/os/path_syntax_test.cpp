/*
 * Table-driven checks of parse_windows_path and parse_posix_path. Each Windows case lists the
 * input text and the expected prefix kind, prefix text, root flag, absolute flag and Normal
 * components, and the loop compares all of them. Later tests cover how "." and ".." come out in
 * plain and verbatim paths, and how level_text rebuilds a path from the prefix, the root and the
 * first n components.
 */
#include "os/path_syntax.hpp"

#include <gtest/gtest.h>

namespace vemtra::os {
namespace {

using Kind = ComponentKind;

// One expected parse of a UTF-16 Windows path. The components are compared as a whole vector, so
// their order and count must match exactly.
struct WindowsCase {
  std::u16string text;
  PathPrefix prefix;
  std::u16string prefix_text;
  bool has_root;
  bool absolute;
  std::vector<BasicPathComponent<char16_t>> components;
};

// Builds a list in which every name has kind Normal, which is enough for the cases that have no
// "." or ".." left after parsing.
std::vector<BasicPathComponent<char16_t>> normal(std::initializer_list<std::u16string> names) {
  std::vector<BasicPathComponent<char16_t>> out;
  for (const auto& n : names) out.push_back({Kind::Normal, n});
  return out;
}

TEST(WindowsPathSyntax, SplitsPrefixRootAndComponents) {
  // The cases pin down edges: "C:" alone has no root and is not absolute, "\Users\me" has a root
  // but is not absolute, and "\\?\C:" is absolute without a root. In a verbatim path "/" is not a
  // separator, so "a/b" stays one component. A bare "\\server" gets no Unc prefix and parses as
  // root plus one component.
  const std::vector<WindowsCase> cases = {
      {u"C:\\Users\\me", PathPrefix::Drive, u"C:", true, true, normal({u"Users", u"me"})},
      {u"c:/Users//me/", PathPrefix::Drive, u"c:", true, true, normal({u"Users", u"me"})},
      {u"C:\\a\\.\\b", PathPrefix::Drive, u"C:", true, true, normal({u"a", u"b"})},
      {u"C:\\", PathPrefix::Drive, u"C:", true, true, {}},
      {u"C:", PathPrefix::Drive, u"C:", false, false, {}},
      {u"C:name\\x", PathPrefix::Drive, u"C:", false, false, normal({u"name", u"x"})},
      {u"\\Users\\me", PathPrefix::None, u"", true, false, normal({u"Users", u"me"})},
      {u"Users\\me", PathPrefix::None, u"", false, false, normal({u"Users", u"me"})},
      {u"\\\\?\\C:\\Users\\me", PathPrefix::VerbatimDrive, u"\\\\?\\C:", true, true, normal({u"Users", u"me"})},
      {u"\\\\?\\C:", PathPrefix::VerbatimDrive, u"\\\\?\\C:", false, true, {}},
      {u"\\\\?\\C:\\a/b", PathPrefix::VerbatimDrive, u"\\\\?\\C:", true, true, normal({u"a/b"})},
      {u"\\\\?\\C:x\\a", PathPrefix::Verbatim, u"\\\\?\\C:x", true, true, normal({u"a"})},
      {u"\\\\?\\Volume{1234}\\a", PathPrefix::Verbatim, u"\\\\?\\Volume{1234}", true, true, normal({u"a"})},
      {u"\\\\?\\UNC\\server\\share\\a", PathPrefix::VerbatimUnc, u"\\\\?\\UNC\\server\\share", true, true,
       normal({u"a"})},
      {u"\\\\.\\COM1", PathPrefix::Device, u"\\\\.\\COM1", false, true, {}},
      {u"//./pipe/x", PathPrefix::Device, u"//./pipe", true, true, normal({u"x"})},
      {u"\\\\server\\share\\a", PathPrefix::Unc, u"\\\\server\\share", true, true, normal({u"a"})},
      {u"//server/share", PathPrefix::Unc, u"//server/share", false, true, {}},
      {u"\\\\server", PathPrefix::None, u"", true, false, normal({u"server"})},
  };
  for (const auto& c : cases) {
    const auto p = parse_windows_path(std::u16string_view(c.text));
    // Narrows each UTF-16 unit to one char, which reads correctly only because every case text is
    // ASCII.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(p.prefix, c.prefix);
    EXPECT_EQ(p.prefix_text, c.prefix_text);
    EXPECT_EQ(p.has_root, c.has_root);
    EXPECT_EQ(p.absolute, c.absolute);
    EXPECT_EQ(p.components, c.components);
    // Across these cases, local_volume is expected to be true exactly for Drive and VerbatimDrive
    // prefixes.
    EXPECT_EQ(p.local_volume, c.prefix == PathPrefix::Drive || c.prefix == PathPrefix::VerbatimDrive);
  }
}

// A plain path drops "." but keeps ".." as a ParentDir component. A verbatim path also keeps "."
// as a CurrentDir component.
TEST(WindowsPathSyntax, KeepsDotOnlyInVerbatimPathsAndMarksParents) {
  const auto plain = parse_windows_path(std::u16string_view(u"C:\\a\\..\\.\\b"));
  const std::vector<BasicPathComponent<char16_t>> plain_expected = {
      {Kind::Normal, u"a"}, {Kind::ParentDir, u".."}, {Kind::Normal, u"b"}};
  EXPECT_EQ(plain.components, plain_expected);

  const auto verbatim = parse_windows_path(std::u16string_view(u"\\\\?\\C:\\a\\.\\..\\b"));
  const std::vector<BasicPathComponent<char16_t>> verbatim_expected = {
      {Kind::Normal, u"a"}, {Kind::CurrentDir, u"."}, {Kind::ParentDir, u".."}, {Kind::Normal, u"b"}};
  EXPECT_EQ(verbatim.components, verbatim_expected);
}

// Forward slashes, doubled slashes and a trailing slash all come back as single backslashes. Level
// 0 is "C:\", the prefix plus root, and level 3 adds three components. A verbatim prefix keeps its
// lowercase drive letter as written.
TEST(WindowsPathSyntax, LevelsAreJoinedWithBackslash) {
  const auto p = parse_windows_path(std::u16string_view(u"C:/Users//me/data/"));
  EXPECT_EQ(p.level_text(0), u"C:\\");
  EXPECT_EQ(p.level_text(1), u"C:\\Users");
  EXPECT_EQ(p.level_text(3), u"C:\\Users\\me\\data");
  const auto v = parse_windows_path(std::u16string_view(u"\\\\?\\d:\\x\\y"));
  EXPECT_EQ(v.level_text(2), u"\\\\?\\d:\\x\\y");
}

// Doubled slashes, "." and a trailing slash vanish, leaving three components. Level 2 is "/" plus
// the first two, joined as "/home/me".
TEST(PosixPathSyntax, SplitsRootAndComponents) {
  const auto p = parse_posix_path("/home//me/./data/");
  EXPECT_TRUE(p.has_root);
  EXPECT_TRUE(p.absolute);
  EXPECT_TRUE(p.local_volume);
  EXPECT_EQ(p.prefix, PathPrefix::None);
  const std::vector<BasicPathComponent<char>> expected = {
      {Kind::Normal, "home"}, {Kind::Normal, "me"}, {Kind::Normal, "data"}};
  EXPECT_EQ(p.components, expected);
  EXPECT_EQ(p.level_text(0), "/");
  EXPECT_EQ(p.level_text(2), "/home/me");

  const auto relative = parse_posix_path("home/../me");
  EXPECT_FALSE(relative.absolute);
  ASSERT_EQ(relative.components.size(), 3u);
  EXPECT_EQ(relative.components[1].kind, Kind::ParentDir);
  // A backslash is an ordinary character here.
  EXPECT_EQ(parse_posix_path("/a\\b").components.size(), 1u);
}

}  // namespace
}  // namespace vemtra::os
