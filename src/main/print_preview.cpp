// Print previews: labelled print-preview-1, -2, ... for the life of the process.
#include "main/print_preview.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "main/main_window.hpp"
#include "support/url/url.hpp"

namespace vemtra {
namespace {

// Starts at 1, so the first preview is labelled print-preview-1; fetch_add gives concurrent
// callers distinct numbers.
std::atomic<std::uint64_t> print_preview_counter{1};

std::uint64_t next_print_preview_number() { return print_preview_counter.fetch_add(1); }

// A request counts as a preview only when it parses and its serialized form is exactly
// about:blank, so text that does not parse is never one.
bool is_print_preview_url(std::string_view requested) {
  auto parsed = url::parse_url(requested);
  return parsed && url::serialize_url(*parsed) == kPrintPreviewUrl;
}

}  // namespace

bool print_preview_navigation(const url::Origin& main_origin, std::string_view url) {
  // about:blank is checked first, and any other URL falls to the main window's same-origin rule.
  return is_print_preview_url(url) || same_origin_navigation(main_origin, url);
}

framework::NewWindowResponse open_print_preview(const framework::ApplicationHandle& app,
                                                const url::Origin& main_origin,
                                                const framework::NewWindowRequest& request) {
  if (!is_print_preview_url(request.url)) return framework::NewWindowResponse::deny();
  // The number is drawn before the build, so a preview that fails to build leaves a gap in the
  // labels.
  const std::string label = fmt::format(fmt::runtime(kPrintPreviewLabel), next_print_preview_number());
  framework::WebviewWindowBuilder builder(app, label, std::string(kPrintPreviewUrl));
  builder.opener(request.opener);
  // Position and size are applied only when the request carries them; when it does not, neither is
  // set.
  if (const auto& position = request.features.position) builder.position(position->x, position->y);
  if (const auto& size = request.features.size) builder.inner_size(size->width, size->height);
  builder.on_navigation(
      [main_origin](std::string_view target) { return print_preview_navigation(main_origin, target); });
  builder.on_new_window([](const framework::NewWindowRequest&) { return framework::NewWindowResponse::deny(); });
  builder.title(kPrintPreviewTitle);
  auto window = builder.build();
  if (!window) return framework::NewWindowResponse::deny();  // the error is dropped; the number stays used
  return framework::NewWindowResponse::create(std::move(*window));
}

}  // namespace vemtra
