// The main window's settings and its navigation rule, and the single-instance
// callback that finds it again by its label.
#include "main/main_window.hpp"

#include "main/print_preview.hpp"

namespace vemtra {

bool same_origin_navigation(const url::Origin& allowed, std::string_view url) {
  auto parsed = url::parse_url(url);
  if (!parsed) return false;
  return url::same_origin(url::url_origin(*parsed), allowed);
}

framework::FrameworkResult<void> build_main_window(const framework::ApplicationHandle& app,
                                                   const url::Url& main_url, url::Origin origin) {
  auto window =
      framework::WebviewWindowBuilder(app, kMainWindowLabel, url::serialize_url(main_url))
          .on_new_window([app, origin](const framework::NewWindowRequest& request) {
            return open_print_preview(app, origin, request);
          })
          .on_navigation([origin = std::move(origin)](std::string_view target) {
            return same_origin_navigation(origin, target);
          })
          .title(kMainWindowTitle)
          .inner_size(kMainWindowWidth, kMainWindowHeight)
          .min_inner_size(kMainWindowMinWidth, kMainWindowMinHeight)
          .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

void focus_main_window(const framework::ApplicationHandle& app, std::vector<std::string>, std::string) {
  const auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  // Each request goes out even when the one before it failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace vemtra
