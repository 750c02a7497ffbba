// GTK 3 + WebKitGTK 4.1: the backend that stands in for WebView2 on Linux.
// Everything here runs on the UI thread except wake().
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/detail/backend.hpp"

namespace vemtra::framework::detail {

// A webview's tie back to the backend, kept as object data on the view.
struct ViewLink {
  class GtkBackend* backend = nullptr;
  std::uint64_t window_id = 0;
  // A popup view that waits for its opener's new-window handler.
  bool pending = false;
  std::uint64_t opener_window_id = 0;
  std::string requested_url;
  std::shared_ptr<struct GtkOpener> opener;
};

struct GtkOpener final : OpenerState {
  explicit GtkOpener(WebKitWebView* popup) : view(popup) {}
  ~GtkOpener() override;
  WebKitWebView* view;  // one reference of ours
  bool open = true;     // not yet adopted or refused
};

struct GtkWindowEntry {
  std::uint64_t id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  NavigationHandler navigation;
  NewWindowHandler new_window;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend(BackendEvents& events, BackendSettings settings, bool has_display);
  ~GtkBackend() override;

  void run_loop(std::function<void()> on_started) override;
  void quit_loop() override;
  void wake() override;
  FrameworkResult<void> create_window(std::uint64_t id, WindowSpec options) override;
  void request(std::uint64_t id, WindowRequest request) override;
  void set_title(std::uint64_t id, const std::string& title) override;
  void destroy_all_windows() override;

  GtkWindowEntry* find(std::uint64_t id);
  void on_window_destroyed(std::uint64_t id);
  BackendEvents& events() { return events_; }

 private:
  FrameworkResult<WebKitWebContext*> web_context();
  FrameworkResult<WebKitWebView*> take_view(const WindowSpec& options, bool& adopted);

  BackendEvents& events_;
  BackendSettings settings_;
  bool has_display_;
  GSource* wake_source_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::function<void()> on_started_;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::unordered_map<std::uint64_t, std::unique_ptr<GtkWindowEntry>> windows_;
};

// The view's signals: navigation decisions, new windows, popups, close.
void connect_view_signals(WebKitWebView* view, ViewLink* link);
ViewLink* attach_link(WebKitWebView* view, ViewLink link);
ViewLink* link_of(WebKitWebView* view);

}  // namespace vemtra::framework::detail
