// The main window's navigation rule over WHATWG origins, a print preview's,
// and the new-window requests that never get a print preview.
#include "main/main_window.hpp"

#include <gtest/gtest.h>

#include "main/print_preview.hpp"
#include "support/uuid.hpp"

namespace vemtra {
namespace {

url::Origin server_origin() {
  auto main_url = url::parse_url("http://127.0.0.1:43121/business");
  EXPECT_TRUE(main_url.has_value());
  return url::url_origin(*main_url);
}

TEST(SameOriginNavigation, AllowsExactlyTheServersOrigin) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:43121/business", true},
      {"http://127.0.0.1:43121/account/business?new=1#top", true},
      {"http://127.0.0.1:43121", true},
      {"HTTP://127.0.0.1:43121/Other", true},
      {"http://2130706433:43121/", true},  // the same IPv4 address in another form
      {"http://user:secret@127.0.0.1:43121/", true},
      {"http://localhost:43121/business", false},  // a domain never equals an address
      {"https://127.0.0.1:43121/business", false},
      {"http://127.0.0.1:43122/business", false},
      {"http://127.0.0.1/business", false},
      {"http://127.0.0.2:43121/", false},
      {"http://[::1]:43121/", false},
      {"ws://127.0.0.1:43121/", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"http://127.0.0.1:99999/", false},  // does not parse
      {"/business", false},                // relative: does not parse alone
      {"", false},
  };
  const url::Origin allowed = server_origin();
  for (const auto& c : cases) EXPECT_EQ(same_origin_navigation(allowed, c.url), c.allowed) << c.url;
}

TEST(PrintPreviewNavigation, AllowsItsOwnPageAndTheMainWindowsOriginOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"about:blank", true},
      {"http://127.0.0.1:43121/business?print", true},
      {"blob:http://127.0.0.1:43121/5d0c7a4e-9b1f-4a52-8f3e-2a6c1d7b9e10", true},
      {"about:blank#print", false},
      {"about:blank?print", false},
      {"about:srcdoc", false},
      {"http://127.0.0.1:43122/business", false},  // another loopback server
      {"blob:http://127.0.0.1:43122/5d0c7a4e-9b1f-4a52-8f3e-2a6c1d7b9e10", false},
      {"http://localhost:43121/business", false},
      {"https://127.0.0.1:43121/business", false},
      {"data:text/html,<p>hi</p>", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  const url::Origin main_origin = server_origin();
  for (const auto& c : cases) EXPECT_EQ(print_preview_navigation(main_origin, c.url), c.allowed) << c.url;
}

TEST(OpenPrintPreview, OnlyExactlyAboutBlankCouldOpenAWindow) {
  framework::Builder builder;
  auto app = builder.build(framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  for (const char* requested : {"about:blank#print", "about:blank?print", "about:srcdoc", "about:blank/",
                                "http://127.0.0.1:43121/print", "https://example.com/", "not a url", ""}) {
    const framework::NewWindowRequest request{requested, {}, framework::WebviewOpener(nullptr)};
    EXPECT_FALSE(open_print_preview(app->handle(), server_origin(), request).window().has_value()) << requested;
  }
}

TEST(FocusMainWindow, BeforeTheMainWindowExistsChangesNothing) {
  auto app = framework::Builder().build(framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  focus_main_window(app->handle(), {"--ignored"}, "/");
  EXPECT_FALSE(app->handle().get_webview_window(kMainWindowLabel).has_value());
}

}  // namespace
}  // namespace vemtra
