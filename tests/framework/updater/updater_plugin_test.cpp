// The update plugin against the release server: settings read at
// registration, the release check's outcomes, the download's verification,
// and the install's order of temporary file, hook and start.
#include "framework/updater/updater_plugin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../test_application.hpp"
#include "framework/updater/release_manifest.hpp"
#include "framework/updater/updater_settings.hpp"
#include "fixtures/release_server/release_server.hpp"
#include "run_task.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::framework::updater {
namespace {

using testing::ReleaseServer;
using testing::run_task;

// ReleaseServer::get() gives one shared server for all cases.
const ReleaseServer& server() { return ReleaseServer::get(); }

// The plugin takes its options from the server; whether the build succeeds depends on the
// context's plugin settings.
FrameworkResult<Application> build_app(FrameworkContext context) {
  Builder builder;
  builder.plugin(updater_plugin(server().plugin_options()));
  return builder.build(std::move(context));
}

using CheckResult = FrameworkResult<std::optional<AvailableUpdate>>;

// Each call builds a fresh application and updater; "no answer" stands for a check that did not
// finish within a minute.
CheckResult check(std::vector<std::string> endpoints, std::string_view current = "0.1.6") {
  auto app = build_app(server().context(std::move(endpoints), current));
  if (!app) return std::unexpected(app.error());
  auto updater = updater_builder(app->handle()).build();
  if (!updater) return std::unexpected(updater.error());
  auto result = run_task(app->handle(), updater->check());
  if (!result) return framework_error("no answer");
  return std::move(*result);
}

TEST(UpdaterPlugin, ReadsItsSettingsAtRegistration) {
  const std::string pubkey = "cHVia2V5";
  struct Case {
    const char* what;
    nlohmann::json settings;
    std::string error;  // empty: registration succeeds
  };
  const Case cases[] = {
      {"compiled-in form", {{"endpoints", nlohmann::json::array()}, {"pubkey", pubkey},
                            {"windows", {{"installMode", "passive"}}}}, ""},
      {"https endpoint", {{"endpoints", {"https://example.com/{{target}}/{{current_version}}"}}, {"pubkey", pubkey}}, ""},
      {"http endpoint", {{"endpoints", {"https://example.com/a", "http://example.com/b"}}, {"pubkey", pubkey}},
       std::string(kInsecureEndpoint)},
      {"not an address", {{"endpoints", {"no address"}}, {"pubkey", pubkey}},
       "The configured updater endpoint `no address` is not a valid URL: "},
      {"no settings", nullptr, "The updater plugin has no settings in the configuration."},
      {"not an object", nlohmann::json::array(), "The updater settings must be a JSON object."},
      {"no pubkey", {{"endpoints", nlohmann::json::array()}}, "The updater setting `pubkey` must be"},
      {"unknown install mode", {{"pubkey", pubkey}, {"windows", {{"installMode", "loud"}}}},
       "The updater setting `windows.installMode` must be"},
  };
  for (const auto& c : cases) {
    auto context = test_context();
    // The "no settings" case leaves plugin_settings as test_context made it, with no entry for the
    // updater.
    if (!c.settings.is_null()) context.plugin_settings = {{"updater", c.settings}};
    auto app = build_app(std::move(context));
    if (c.error.empty()) {
      EXPECT_TRUE(app.has_value()) << c.what << ": " << app.error().text();
    } else {
      ASSERT_FALSE(app.has_value()) << c.what;
      // starts_with, because some messages continue past the table's text, such as the reason
      // after an address that failed to parse.
      EXPECT_TRUE(app.error().text().starts_with(c.error)) << c.what << ": " << app.error().text();
    }
  }
}

TEST(UpdaterPlugin, BuildingNeedsTheRegisteredPluginAndAnEndpoint) {
  // No endpoints: the plugin registers, but building an updater then fails.
  auto app = build_app(server().context({}));
  ASSERT_TRUE(app) << app.error().text();
  auto updater = updater_builder(app->handle()).build();
  ASSERT_FALSE(updater);
  EXPECT_EQ(updater.error().text(), "Updater does not have any endpoints set.");

  // A builder without updater_plugin: the context names an endpoint, yet building an updater still
  // fails.
  auto bare = Builder().build(server().context({server().manifest("")}));
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_FALSE(updater_builder(bare->handle()).build());
}

TEST(UpdaterPlugin, FindsOnlyNewerReleases) {
  struct Case {
    std::string query;
    std::optional<std::string> version;  // none: no update
  };
  const Case cases[] = {
      {"version=0.1.7", "0.1.7"},
      {"version=0.2.0", "0.2.0"},
      {"version=0.1.6", std::nullopt},
      {"version=0.1.5", std::nullopt},
      {"version=0.1.6-rc.1", std::nullopt},
      {"version=0.1.6%2Bbuild.1", "0.1.6+build.1"},  // build metadata breaks the tie
      {"version=0.1.7&keys=" + server().short_platform_key(), "0.1.7"},
      {"version=0.1.7&layout=top", "0.1.7"},
  };
  for (const auto& c : cases) {
    auto result = check({server().manifest(c.query)});
    ASSERT_TRUE(result) << c.query << ": " << result.error().text();
    // None means the check succeeded without a newer release, as for 0.1.6, 0.1.5 and 0.1.6-rc.1
    // against the current 0.1.6.
    ASSERT_EQ(result->has_value(), c.version.has_value()) << c.query;
    if (!c.version) continue;
    const AvailableUpdate& update = **result;
    EXPECT_EQ(update.version(), *c.version);
    EXPECT_EQ(update.current_version(), "0.1.6");
    EXPECT_EQ(update.notes(), "test release");
    EXPECT_EQ(update.pub_date(), "2026-09-28T12:00:00Z");
    EXPECT_EQ(update.download_url(), server().url("/files/installer.exe"));
    // The expected signature is the server's "prehashed" one, since no sig query is given.
    EXPECT_EQ(update.signature(), server().signature("prehashed"));
  }
}

TEST(UpdaterPlugin, SearchesTheEndpointsInOrder) {
  // Port 1 on localhost, which the table treats as a transport failure.
  const std::string refused = "https://localhost:1/manifest";
  const std::string newer = server().manifest("version=0.1.7");
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    std::string outcome;  // "update", "none", or the start of the error
  };
  // The table pins the search: a transport failure, a server error or an answer without a version
  // moves on to the next endpoint, while an answer that is not JSON ends the search with its
  // error; when every endpoint fails, a transport failure last names that request and only server
  // errors give the generic message.
  const Case cases[] = {
      {"no update", {server().url("/no-update"), newer}, "none"},
      {"transport failure, then a release", {refused, newer}, "update"},
      {"server error, then a release", {server().url("/status/500"), newer}, "update"},
      {"not a manifest, then a release", {server().url("/not-a-manifest"), newer}, "update"},
      {"only server errors", {server().url("/status/500"), server().url("/status/404")},
       "Could not fetch a valid release JSON from the remote"},
      {"transport failure last", {server().url("/status/500"), refused}, "request to " + refused + " failed: "},
      {"not a manifest", {server().url("/not-a-manifest")},
       "the `version` field was not set on the updater response"},
      {"not JSON", {server().url("/not-json"), newer}, "error decoding response body: "},
      {"no platform of ours", {server().manifest("version=0.1.7&keys=darwin-aarch64")},
       fmt::format("None of the fallback platforms `[\"{}\", \"{}\"]` were found in the response `platforms` object",
                   server().full_platform_key(), server().short_platform_key())},
  };
  for (const auto& c : cases) {
    auto result = check(c.endpoints);
    // "update" and "none" are both successes, differing only in whether a release was found.
    if (c.outcome == "update" || c.outcome == "none") {
      ASSERT_TRUE(result) << c.what << ": " << result.error().text();
      EXPECT_EQ(result->has_value(), c.outcome == "update") << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_TRUE(result.error().text().starts_with(c.outcome)) << c.what << ": " << result.error().text();
    }
  }
}

// An answer costs the check at most the manifest's bound in bytes and a
// parse of bounded depth, whatever the server sends.
TEST(UpdaterPlugin, RefusesAnAnswerPastTheManifestBoundsBeforeParsingIt) {
  const std::size_t bound = detail::kMaxReleaseManifestBytes;
  const int depth = detail::kMaxReleaseJsonDepth;
  // The end of the error, compared with ends_with because its start names the request.
  const std::string too_large = fmt::format("failed: the response body is larger than {} bytes", bound);
  struct Case {
    const char* what;
    std::string endpoint;
    std::string error;  // empty: the update is found
  };
  // The bound itself is accepted and one byte more is refused before any parse, as are endless
  // bodies; depth exactly kMaxReleaseJsonDepth parses but is no object, one level deeper is
  // refused.
  const Case cases[] = {
      {"a manifest of the bound's size", server().manifest(fmt::format("version=0.1.7&pad_to={}", bound)), ""},
      {"a manifest one byte larger", server().manifest(fmt::format("version=0.1.7&pad_to={}", bound + 1)), too_large},
      {"endless opening brackets", server().url("/endless?text=%5B"), too_large},
      {"endless white space", server().url("/endless?text=%20"), too_large},
      // In the JSON text the notes are "\"\\[[[...": brackets inside a string,
      // after an escaped quote and an escaped backslash, nest nothing.
      {"brackets inside a text", server().manifest("version=0.1.7&notes=%22%5C" + std::string(40, '[')), ""},
      {"as deep as allowed", server().url(fmt::format("/deep?levels={}", depth)),
       "the release manifest is not a JSON object"},
      {"one level deeper", server().url(fmt::format("/deep?levels={}", depth + 1)),
       fmt::format("error decoding response body: the document nests deeper than {} levels", depth)},
  };
  for (const auto& c : cases) {
    auto result = check({c.endpoint});
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.what << ": " << result.error().text();
      EXPECT_TRUE(result->has_value()) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_TRUE(result.error().text().ends_with(c.error)) << c.what << ": " << result.error().text();
    }
  }
}

TEST(UpdaterPlugin, FillsInThePlaceholdersAndSendsItsHeaders) {
  // /echo answers with a manifest whose notes are the request as JSON, so the filled-in path and
  // headers can be read back.
  const std::string endpoint = server().url("/echo/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}");
  // The '+' in the current version reaches the path percent-encoded as %2B.
  auto result = check({endpoint}, "0.1.6+build.7");
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_TRUE(result->has_value());
  const auto request = nlohmann::json::parse(*(*result)->notes());
  // The expected target, arch and bundle type are those detail::release_platform gives on this
  // machine.
  const auto platform = detail::release_platform();
  EXPECT_EQ(request["path"], fmt::format("/echo/{}/{}/0.1.6%2Bbuild.7/{}", platform.target, platform.arch,
                                         platform.bundle_type));
  EXPECT_EQ(request["accept"], "application/json");
  EXPECT_EQ(request["user-agent"], detail::kUserAgent);
}

// Checks against a manifest chosen by query with the given pubkey, then downloads the found
// installer and returns its bytes.
FrameworkResult<std::vector<std::uint8_t>> download(std::string_view query, std::string pubkey) {
  auto context = server().context({server().manifest(query)});
  // The pubkey replaces the one in the server's context, so a case can use the other key or text
  // that is no base64.
  context.plugin_settings["updater"]["pubkey"] = pubkey;
  auto app = build_app(std::move(context));
  if (!app) return std::unexpected(app.error());
  auto updater = updater_builder(app->handle()).build();
  if (!updater) return std::unexpected(updater.error());
  auto found = run_task(app->handle(), updater->check());
  // Fails the same way whether the check timed out, failed or found nothing.
  if (!found || !*found || !**found) return framework_error("no update found");
  int chunks = 0;
  auto bytes = run_task(app->handle(), (***found).download([&](std::size_t, std::optional<std::uint64_t>) { ++chunks; },
                                                           [] {}));
  if (!bytes) return framework_error("no download");
  return std::move(*bytes);
}

TEST(UpdaterPlugin, DownloadsOnlyInstallersThatVerify) {
  struct Case {
    std::string query;
    bool other_key;
    std::string error;  // empty: the installer's bytes
  };
  const Case cases[] = {
      {"sig=prehashed", false, ""},
      {"sig=legacy", false, ""},
      {"sig=foreign", false, "the signature was made with key "},
      {"sig=prehashed", true, "the signature was made with key "},
      {"file=tampered.exe", false, "the signature does not match the data"},
      {"file=gone.exe", false, "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    // With other_key, the correct "prehashed" signature meets the wrong key and fails the key
    // check.
    auto bytes = download(c.query, c.other_key ? server().other_pubkey() : server().pubkey());
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << c.query << ": " << bytes.error().text();
      // A verified download yields exactly the server's installer bytes.
      EXPECT_EQ(*bytes, server().installer()) << c.query;
    } else {
      ASSERT_FALSE(bytes) << c.query;
      EXPECT_TRUE(bytes.error().text().starts_with(c.error)) << c.query << ": " << bytes.error().text();
    }
  }
  // With a pubkey that is not base64, no bytes are returned.
  auto bad_key = download("", "not base64!");
  ASSERT_FALSE(bad_key);
}

// The install up to the installer's start; a start that succeeds ends the
// process, which the update manager's exit tests cover.
TEST(UpdaterPlugin, AnInstallThatFailsReportsWhetherTheHookRan) {
  // A manifest with 0.1.7 against the current 0.1.6, so the check finds an update to install.
  auto app = build_app(server().context({server().manifest("version=0.1.7")}));
  ASSERT_TRUE(app) << app.error().text();
  std::atomic<int> hook_calls = 0;
  // The hook only counts its calls, which tell whether an install reached it; relaunching is
  // turned off.
  auto updater =
      updater_builder(app->handle()).on_before_exit([&] { ++hook_calls; }).relaunch_after_install(false).build();
  ASSERT_TRUE(updater) << updater.error().text();
  auto found = run_task(app->handle(), updater->check());
  ASSERT_TRUE(found && *found && **found);
  const AvailableUpdate& update = ***found;

  // The installer that cannot start stays where it was written: in a
  // temporary folder of the test's own.
  testing::TempFolder temp;
  std::filesystem::create_directory(temp / "tmp");
  // Both TMP and TMPDIR are set, so the temporary file lands below this test's folder whichever of
  // them is read.
  testing::ScopedEnvironmentVariable own_tmp("TMP", (temp / "tmp").string());
  testing::ScopedEnvironmentVariable own_tmpdir("TMPDIR", (temp / "tmp").string());

  // Bytes that are no program: written, the hook runs, the start fails.
  const std::string text = "not a program";
  auto not_a_program = update.install(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_FALSE(not_a_program);
  // One call: the hook ran before the start was tried.
  EXPECT_EQ(hook_calls, 1);

  // No temporary folder to write to: the hook does not run.
  testing::write_file(temp / "file", "");
  // A path below a regular file, where no folder can be created.
  const std::string below_a_file = (temp / "file" / "temp").string();
  // These take over from own_tmp and own_tmpdir for the rest of the test.
  testing::ScopedEnvironmentVariable tmp("TMP", below_a_file);
  testing::ScopedEnvironmentVariable tmpdir("TMPDIR", below_a_file);
  auto unwritable = update.install(server().installer());
  ASSERT_FALSE(unwritable);
  // Still one call: the install failed before reaching the hook.
  EXPECT_EQ(hook_calls, 1);
}

}  // namespace
}  // namespace vemtra::framework::updater
