// The sync-origin rules through resolve_sync_origin: every failure row, the
// forms of one origin that agree, and the precedence of the candidates.
#include "connected/sync_origin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vemtra::connected {
namespace {

// Settings under which the environment's VEMTRA_SYNC_SERVER_URL is the
// primary candidate.
constexpr SyncOriginSettings kFromEnvironment{
    .default_sync_origin = std::nullopt,
    .default_server_origin = std::nullopt,
    .allow_env_sync_origin = true,
};

SyncOriginResult resolve_primary(std::string_view text) {
  return resolve_sync_origin(kFromEnvironment, text, std::nullopt);
}

struct FailureCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ResolveSyncOrigin, RefusesEachInvalidFormWithItsText) {
  const FailureCase cases[] = {
      // E1: empty, short, another scheme, capital letters in "https".
      {"", kSyncNeedsHttpsOrigin},
      {"   ", kSyncNeedsHttpsOrigin},
      {"https:/", kSyncNeedsHttpsOrigin},
      {"http://sync.example.com", kSyncNeedsHttpsOrigin},
      {"wss://sync.example.com", kSyncNeedsHttpsOrigin},
      {"HTTPS://sync.example.com", kSyncNeedsHttpsOrigin},
      {"Https://sync.example.com", kSyncNeedsHttpsOrigin},
      {"https:sync.example.com", kSyncNeedsHttpsOrigin},
      {"sync.example.com", kSyncNeedsHttpsOrigin},
      // E1: backslashes and white space inside.
      {"https://sync.example.com\\", kSyncNeedsHttpsOrigin},
      {"https:\\\\sync.example.com", kSyncNeedsHttpsOrigin},
      {"https://sync.example.com\\business", kSyncNeedsHttpsOrigin},
      {"https://sync example.com", kSyncNeedsHttpsOrigin},
      {"https://sync.example.com/ business", kSyncNeedsHttpsOrigin},
      {"https://sync.exa\tmple.com", kSyncNeedsHttpsOrigin},
      {"https://sync.example.com\n/business", kSyncNeedsHttpsOrigin},
      {"https://sync.\u00A0example.com", kSyncNeedsHttpsOrigin},
      {"https://sync.example.com\u3000/", kSyncNeedsHttpsOrigin},
      {"https://sync.example\u2028.com", kSyncNeedsHttpsOrigin},
      // E2: any other path, including a "/" followed by a query or fragment.
      {"https://sync.example.com/api", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com//", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/Business", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/BUSINESS/", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/business//", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/business/x", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/./", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/?x=1", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/#top", kSyncNeedsNoUnrelatedPath},
      {"https://sync.example.com/business?x", kSyncNeedsNoUnrelatedPath},
      {"https:///sync.example.com", kSyncNeedsNoUnrelatedPath},
      {"https://user@sync.example.com/x", kSyncNeedsNoUnrelatedPath},
      // E3: what the URL standard rejects.
      {"https://", kInvalidServerUrl},
      {"https://:443", kInvalidServerUrl},
      {"https://sync.example.com:65536", kInvalidServerUrl},
      {"https://sync.example.com:99999999999/", kInvalidServerUrl},
      {"https://sync.example.com:44a3", kInvalidServerUrl},
      {"https://sync.example.com:-1", kInvalidServerUrl},
      {"https://sync%.example.com", kInvalidServerUrl},
      {"https://sync<example>.com", kInvalidServerUrl},
      {"https://[::1", kInvalidServerUrl},
      {"https://[::1::2]/", kInvalidServerUrl},
      {"https://1.2.3.256/", kInvalidServerUrl},
      {"https://sync.0x/", kInvalidServerUrl},
      {"https://xn--zz.example.com", kInvalidServerUrl},
      {"https://user@", kInvalidServerUrl},
      // E4: credentials, or a query or fragment directly after the host.
      {"https://user@sync.example.com", kSyncNeedsNoCredentialsQueryFragment},
      {"https://user:secret@sync.example.com/", kSyncNeedsNoCredentialsQueryFragment},
      {"https://:secret@sync.example.com/business", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com?x=1", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com#top", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com?", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com#", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com?/business", kSyncNeedsNoCredentialsQueryFragment},
      {"https://sync.example.com#/business/", kSyncNeedsNoCredentialsQueryFragment},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const SyncOriginResult result = resolve_primary(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

struct OriginCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ResolveSyncOrigin, GivesTheAsciiSerialisationOfTheOrigin) {
  const OriginCase cases[] = {
      {"https://sync.example.com", "https://sync.example.com"},
      {"https://sync.example.com/", "https://sync.example.com"},
      {"https://sync.example.com/business", "https://sync.example.com"},
      {"https://sync.example.com/business/", "https://sync.example.com"},
      {"https://sync.example.com:443/business", "https://sync.example.com"},
      {"https://sync.example.com:0443", "https://sync.example.com"},
      {"https://sync.example.com:8443/", "https://sync.example.com:8443"},
      {"https://sync.example.com:80", "https://sync.example.com:80"},
      {"https://SYNC.Example.COM/business", "https://sync.example.com"},
      {"https://sync.example.com.", "https://sync.example.com."},
      {"  https://sync.example.com/\r\n", "https://sync.example.com"},
      {"\u3000\thttps://sync.example.com\u2029", "https://sync.example.com"},
      {"https://sync.m\u00FCnchen.de", "https://sync.xn--mnchen-3ya.de"},
      {"https://0x7f.1:8443", "https://127.0.0.1:8443"},
      {"https://[0:0::1]/business/", "https://[::1]"},
      {"https://:@sync.example.com", "https://sync.example.com"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const SyncOriginResult result = resolve_primary(c.input);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, std::optional<std::string>(c.expected));
  }
}

TEST(ParseSyncOrigin, SetsThePathToSlash) {
  const auto url = parse_sync_origin("https://sync.example.com/business/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url::serialize_url(*url), "https://sync.example.com/");
}

TEST(ResolveSyncOrigin, CompiledInOriginIsUsedWhateverTheEnvironmentSays) {
  const auto compiled = compiled_sync_origin_settings.default_sync_origin;
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->size(), 26u);
  const std::optional<std::string_view> values[] = {std::nullopt, "", "nonsense",
                                                    "https://other.example.com"};
  for (const auto& sync_url : values) {
    for (const auto& server_url : values) {
      const SyncOriginResult result =
          resolve_sync_origin(compiled_sync_origin_settings, sync_url, server_url);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, std::optional<std::string>(*compiled));
    }
  }
  SyncOriginSettings allowing = compiled_sync_origin_settings;
  allowing.allow_env_sync_origin = true;
  EXPECT_EQ(resolve_sync_origin(allowing, "https://other.example.com", std::nullopt),
            SyncOriginResult(std::string(*compiled)));
}

TEST(ResolveSyncOrigin, CompiledInDeprecatedOriginAloneIsUsed) {
  const SyncOriginSettings deprecated_only{
      .default_sync_origin = std::nullopt,
      .default_server_origin = "https://old.example.com/business",
      .allow_env_sync_origin = true,
  };
  EXPECT_EQ(resolve_sync_origin(deprecated_only, "https://new.example.com", std::nullopt),
            SyncOriginResult(std::string("https://old.example.com")));
}

TEST(ResolveSyncOrigin, InvalidCompiledInOriginFailsEveryLaunch) {
  const SyncOriginSettings broken{
      .default_sync_origin = "https://sync.example.com/api",
      .default_server_origin = std::nullopt,
      .allow_env_sync_origin = false,
  };
  EXPECT_EQ(resolve_sync_origin(broken, std::nullopt, std::nullopt),
            SyncOriginResult(std::unexpected(kSyncNeedsNoUnrelatedPath)));
}

TEST(ResolveSyncOrigin, NoCandidateGivesNoOrigin) {
  const SyncOriginSettings none{};
  EXPECT_EQ(resolve_sync_origin(none, "https://a.example.com", "https://b.example.com"),
            SyncOriginResult(std::nullopt));
  EXPECT_EQ(resolve_sync_origin(kFromEnvironment, std::nullopt, std::nullopt),
            SyncOriginResult(std::nullopt));
}

struct PairCase {
  std::optional<std::string_view> sync_server_url;
  std::optional<std::string_view> server_url;
  SyncOriginResult expected;
};

TEST(ResolveSyncOrigin, PrimaryAndDeprecatedCandidatesMustAgree) {
  const PairCase cases[] = {
      {std::nullopt, "https://old.example.com/business", std::string("https://old.example.com")},
      {"https://sync.example.com", "https://SYNC.example.com:443/business",
       std::string("https://sync.example.com")},
      {"https://sync.example.com/business/", "https://sync.example.com",
       std::string("https://sync.example.com")},
      {"https://127.0.0.1", "https://0x7f.1/", std::string("https://127.0.0.1")},
      {"https://sync.example.com", "https://old.example.com",
       std::unexpected(kSyncOriginsDisagree)},
      {"https://sync.example.com", "https://sync.example.com:8443",
       std::unexpected(kSyncOriginsDisagree)},
      {"https://localhost", "https://127.0.0.1", std::unexpected(kSyncOriginsDisagree)},
      // The primary is validated first, so its failure is the one given.
      {"http://sync.example.com", "https://a b", std::unexpected(kSyncNeedsHttpsOrigin)},
      {"https://sync.example.com/api", "", std::unexpected(kSyncNeedsNoUnrelatedPath)},
      {"https://sync.example.com", "", std::unexpected(kSyncNeedsHttpsOrigin)},
      {"https://sync.example.com", "https://old.example.com?x",
       std::unexpected(kSyncNeedsNoCredentialsQueryFragment)},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sync_server_url.value_or("(unset)") << " / "
                                      << c.server_url.value_or("(unset)"));
    EXPECT_EQ(resolve_sync_origin(kFromEnvironment, c.sync_server_url, c.server_url),
              c.expected);
  }
}

}  // namespace
}  // namespace vemtra::connected
