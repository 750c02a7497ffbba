// The compiled-in configuration: the values other parts and the data folders
// depend on, and the update plugin's settings.
#include "config/application_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/minisign.hpp"

namespace vemtra::config {
namespace {

// Builds the configuration once per test. It uses EXPECT_TRUE rather than ASSERT_TRUE because
// gtest's fatal assertions only work in functions that return void. On failure the message carries
// the configuration error's text.
ApplicationConfig compiled_config() {
  auto config = make_application_config();
  EXPECT_TRUE(config.has_value()) << config.error().text();
  return std::move(*config);
}

std::vector<std::string> split(const std::string& text, char separator) {
  // Starting with one empty part makes n separators yield n + 1 parts, keeping the empty ones. For
  // example, "a..b" splits into "a", "", "b". A text ending in the separator gets a final empty
  // part, which the key-file test relies on.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

TEST(ApplicationConfig, IdentityOfThisBuild) {
  const ApplicationConfig config = compiled_config();
  EXPECT_EQ(config.product_name, "Vemtra QA 20260928");
  EXPECT_EQ(config.version, "0.1.6");
  EXPECT_EQ(config.dev_server_url, "http://127.0.0.1:3000/");
  EXPECT_EQ(config.frontend_dir, std::filesystem::path("../web-dist"));

  // Four lower-case ASCII labels: domain, maker, product, edition.
  const auto labels = split(config.identifier, '.');
  // Asserted rather than expected, so labels[1] and labels[2] below are only read when four labels
  // exist.
  ASSERT_EQ(labels.size(), 4u) << config.identifier;
  for (const auto& label : labels) {
    EXPECT_FALSE(label.empty());
    // Digits pass as well as lower-case letters. An upper-case letter, a hyphen or any non-ASCII
    // byte fails the label.
    EXPECT_TRUE(std::ranges::all_of(label, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
        << label;
  }
  EXPECT_EQ(labels[1], "corbelwick");
  EXPECT_EQ(labels[2], "vemtra");
}

TEST(ApplicationConfig, PackagingAndAbsences) {
  const ApplicationConfig config = compiled_config();
  const std::vector<std::filesystem::path> icons = {"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(config.bundle.icons, icons);
  EXPECT_EQ(config.bundle.webview_install_mode, WebviewInstallMode::DownloadBootstrapper);
  EXPECT_TRUE(config.declared_windows.empty());
  // Both policies must be absent, not merely empty.
  EXPECT_FALSE(config.content_security_policy.policy);
  EXPECT_FALSE(config.content_security_policy.development_policy);
  EXPECT_TRUE(config.capabilities.empty());
  EXPECT_FALSE(config.global_script_api);
  EXPECT_FALSE(config.tray_icon);
  EXPECT_FALSE(config.asset_protocol.enabled);
  EXPECT_TRUE(config.asset_protocol.scope.empty());
}

TEST(ApplicationConfig, UpdaterSettingsHaveExactlyTheirThreeKeys) {
  const ApplicationConfig config = compiled_config();
  ASSERT_TRUE(config.plugin_settings.is_object());
  // One key in the whole plugin object means the updater is the only configured plugin. Looking up
  // any other name, as here, yields a null pointer.
  EXPECT_EQ(config.plugin_settings.size(), 1u);
  EXPECT_EQ(config.plugin_config("single-instance"), nullptr);
  const nlohmann::json* updater = config.plugin_config("updater");
  ASSERT_NE(updater, nullptr);
  // Comparing the whole object fails on any extra or missing key. It requires an empty endpoint
  // list, key text equal to updater_pubkey and the Windows install mode.
  EXPECT_EQ(*updater, (nlohmann::json{{"endpoints", nlohmann::json::array()},
                                      {"pubkey", std::string(updater_pubkey)},
                                      {"windows", {{"installMode", "passive"}}}}));
}

// The key text is the Base64 of a whole minisign public-key file: its
// comment names the key id that the key line carries.
TEST(ApplicationConfig, PubkeyIsTheBase64OfAMinisignPublicKeyFile) {
  const std::string text = compiled_config().plugin_config("updater")->at("pubkey").get<std::string>();
  // The unpadded length follows from the decoded size. The 114 bytes are 38 groups of three, each
  // written as four characters, so 38 × 4 = 152 and no '=' is needed.
  ASSERT_EQ(text.size(), 152u);
  EXPECT_EQ(text.find('='), std::string::npos);
  const auto file = decode_base64_text(text);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  ASSERT_EQ(file->size(), 114u);

  // Line feeds split the 114 bytes into three parts: the comment line, the key line and the empty
  // part after the last line feed.
  const auto lines = split(*file, '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "");  // both lines end with a line feed
  // 56 Base64 characters are 14 groups of four, so they decode to 14 × 3 = 42 bytes with no
  // padding.
  EXPECT_EQ(lines[1].size(), 56u);
  const auto key_line = decode_base64(lines[1]);
  ASSERT_TRUE(key_line.has_value());
  ASSERT_EQ(key_line->size(), 42u);
  EXPECT_EQ((*key_line)[0], 'E');
  EXPECT_EQ((*key_line)[1], 'd');

  // Parses the whole file, so the key id comes from the key line itself. The comment check below
  // then ties the two lines together.
  const auto key = parse_minisign_public_key(*file);
  ASSERT_TRUE(key.has_value()) << key.error().text();
  EXPECT_EQ(lines[0], "untrusted comment: minisign public key: " + minisign_key_id_text(key->key_id));
}

}  // namespace
}  // namespace vemtra::config
