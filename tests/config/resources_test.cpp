// The Windows executable's resources as the system reads them from the file:
// the version block, the icon group 32512 and the Common Controls manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "config/application_config.hpp"
#include "pe_resources.hpp"

namespace vemtra::testing {
namespace {

// Standard Win32 resource type numbers for icons, icon groups, version information and manifests.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;
// Language id 1033 is US English.
constexpr std::uint32_t en_us = 1033;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian readers that go through at(). A read past the end throws and fails the test
// instead of reading beyond the vector.
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
// Big-endian, as PNG stores its numbers.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (b.at(at) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

class ExecutableResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The carrier program's path comes from the VEMTRA_RESOURCE_CARRIER macro.
    auto read = read_pe_resources(VEMTRA_RESOURCE_CARRIER);
    ASSERT_TRUE(read) << "cannot read the resources of " << VEMTRA_RESOURCE_CARRIER;
    for (auto& resource : *read) {
      // The map key below leaves out the language. That is only sound because every resource must
      // be US English.
      ASSERT_EQ(resource.language, en_us) << resource.type << "/" << resource.id;
      resources_[{resource.type, resource.id}] = std::move(resource.bytes);
    }
  }

  // A missing resource reads as a shared empty vector, so later size checks fail rather than
  // throw.
  const std::vector<std::uint8_t>& resource(std::uint32_t type, std::uint32_t id) {
    static const std::vector<std::uint8_t> none;
    const auto found = resources_.find({type, id});
    return found == resources_.end() ? none : found->second;
  }

  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> resources_;
};

TEST_F(ExecutableResources, ExactlyTheVersionBlockIconsAndManifest) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
  // The map yields keys sorted by type, then id, which is the order of the expected list.
  for (const auto& [key, bytes] : resources_) {
    keys.push_back(key);
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {rt_icon, 1}, {rt_icon, 2}, {rt_icon, 3}, {rt_icon, 4}, {rt_icon, 5}, {rt_icon, 6},
      {rt_group_icon, 32512}, {rt_version, 1}, {rt_manifest, 1}};
  EXPECT_EQ(keys, expected);
}

TEST_F(ExecutableResources, VersionBlockNamesThisBuild) {
  const auto root = parse_version_block(resource(rt_version, 1));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "VS_VERSION_INFO");
  const auto& fixed = root->value;
  // The fixed part has 52 bytes and must start with 0xFEEF04BD. Each version word holds the
  // earlier part in its high 16 bits, so 0x00000001 reads as 0.1.
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(u32(fixed, 0), 0xFEEF04BDu);
  EXPECT_EQ(u32(fixed, 8), 0x00000001u);   // file version 0.1
  EXPECT_EQ(u32(fixed, 12), 0x00060000u);  // .6.0
  EXPECT_EQ(u32(fixed, 16), 0x00000001u);  // product version 0.1
  EXPECT_EQ(u32(fixed, 20), 0x00060000u);  // .6.0
  EXPECT_EQ(u32(fixed, 24), 0x3Fu);
  EXPECT_EQ(u32(fixed, 28), 0u);
  EXPECT_EQ(u32(fixed, 32), 0x40004u);
  EXPECT_EQ(u32(fixed, 36), 1u);
  EXPECT_EQ(u32(fixed, 40), 0u);

  // Exactly two children, in this order.
  ASSERT_EQ(root->children.size(), 2u);
  const VersionBlock& string_info = root->children[0];
  EXPECT_EQ(string_info.key, "StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u);
  const VersionBlock& table = string_info.children[0];
  // The string table's key must agree with the Translation value checked at the end.
  EXPECT_EQ(table.key, "000004b0");
  const config::BuildIdentity& build = config::compiled_build_identity;
  // Expected in the order the table stores them. The company name equals the identifier's second
  // label.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", "corbelwick"},
      {"FileDescription", std::string(build.product_name)},
      {"FileVersion", std::string(build.version)},
      {"ProductName", std::string(build.product_name)},
      {"ProductVersion", std::string(build.version)},
  };
  std::vector<std::pair<std::string, std::string>> strings;
  for (const VersionBlock& s : table.children) {
    // Each string must be typed as text, so its value was decoded from UTF-16.
    EXPECT_TRUE(s.is_text) << s.key;
    strings.emplace_back(s.key, std::string(s.value.begin(), s.value.end()));
  }
  EXPECT_EQ(strings, expected);

  const VersionBlock& var_info = root->children[1];
  EXPECT_EQ(var_info.key, "VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  EXPECT_EQ(var_info.children[0].key, "Translation");
  // Read as two little-endian 16-bit words, these bytes are 0x0000 and 0x04B0, the same pair the
  // table key "000004b0" spells.
  EXPECT_EQ(var_info.children[0].value, (std::vector<std::uint8_t>{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(ExecutableResources, IconGroupListsTheSixPngIconsInOrder) {
  const auto& group = resource(rt_group_icon, 32512);
  // The six-byte header holds a zero reserved word, type 1 and the entry count.
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(u16(group, 0), 0u);
  EXPECT_EQ(u16(group, 2), 1u);
  ASSERT_EQ(u16(group, 4), 6u);
  // Six 14-byte entries follow the header: 6 + 84 = 90 bytes.
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t at = 6 + i * 14;
    const std::uint32_t size = sizes[i];
    SCOPED_TRACE(size);
    // A width or height byte of 0 stands for 256, which does not fit in a byte.
    EXPECT_EQ(group[at], size == 256 ? 0 : size);
    EXPECT_EQ(group[at + 1], size == 256 ? 0 : size);
    EXPECT_EQ(u16(group, at + 4), 1u);   // planes
    EXPECT_EQ(u16(group, at + 6), 32u);  // bits per pixel
    const std::uint32_t id = u16(group, at + 12);
    // Entries must name icon ids 1 to 6 in the order of the sizes.
    EXPECT_EQ(id, i + 1);
    const auto& png = resource(rt_icon, id);
    // The byte count in the group entry must match the icon resource's length.
    ASSERT_EQ(png.size(), u32(group, at + 8));
    // 33 bytes cover the 8-byte signature and the IHDR chunk (4 length, 4 type, 13 data, 4 CRC),
    // so the width at 16 and the fields up to 28 are in range.
    ASSERT_GE(png.size(), 33u);
    constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(png_signature), std::end(png_signature), png.begin()));
    EXPECT_EQ(be32(png, 16), size);  // IHDR width
    EXPECT_EQ(be32(png, 20), size);  // and height
    EXPECT_EQ(png[24], 8);           // 8 bits a channel
    EXPECT_EQ(png[25], 6);           // RGBA
    EXPECT_EQ(png[28], 0);           // not interlaced
  }
  // The 32-pixel image is the one whose pixels are the default window icon.
  EXPECT_EQ(resource(rt_icon, 1), read_file(VEMTRA_ICON_32));
}

TEST_F(ExecutableResources, ManifestOnlyAsksForCommonControls6) {
  const auto& bytes = resource(rt_manifest, 1);
  const std::string manifest(bytes.begin(), bytes.end());
  EXPECT_NE(manifest.find("manifestVersion=\"1.0\""), std::string::npos);
  EXPECT_NE(manifest.find("<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
                          "version=\"6.0.0.0\" processorArchitecture=\"*\" "
                          "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"),
            std::string::npos)
      << manifest;
  // None of these names may appear, so the manifest carries no execution level, DPI or OS
  // compatibility settings.
  for (const auto* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "supportedOS", "compatibility"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
}  // namespace vemtra::testing
