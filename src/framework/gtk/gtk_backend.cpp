// The GTK backend's event loop, wake-up source and window registry.
#include "framework/gtk/gtk_backend.hpp"

#include <vector>

namespace vemtra::framework::detail {
namespace {

constexpr const char* kNoDisplay = "The window system could not be opened, so no window can be shown.";

// GLib allocates sizeof(WakeSource) bytes for the source, so the GSource base must be the first
// member for the casts in both directions to hold.
struct WakeSource {
  GSource source;
  GtkBackend* backend;
};

// The ready time is reset to -1 before draining. A wake() made during the drain then re-arms the
// source and is served on a later pass instead of being lost.
gboolean dispatch_wake(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<WakeSource*>(source)->backend->events().drain_requests();
  return G_SOURCE_CONTINUE;
}

// Only dispatch is set. With no prepare or check function, the source fires purely on its ready
// time.
GSourceFuncs wake_source_funcs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

// Runs the stored on_started once. G_SOURCE_REMOVE stops the idle callback from repeating.
gboolean run_on_started(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

GdkPixbuf* make_icon(const WindowIcon& icon) {
  // The pixel buffer must match exactly. For example, a 32×32 icon needs 32*32*4 = 4096 bytes. A
  // zero side or any other length gives no pixbuf, and the system default icon stays.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // Rows are packed, so the stride is width * 4. The pixbuf holds its own reference on the bytes,
  // which lets ours be dropped right after.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// The function-local static runs gtk_init_check once per process, so every later backend reuses
// the first answer.
FrameworkResult<std::unique_ptr<Backend>> make_backend(BackendEvents& events, BackendSettings settings) {
  // Without a display the loop still runs (exit and requests work); only
  // windows are refused.
  static const bool has_display = gtk_init_check(nullptr, nullptr) != FALSE;
  return std::unique_ptr<Backend>(new GtkBackend(events, std::move(settings), has_display));
}

GtkOpener::~GtkOpener() {
  // The opener owns one view reference until a window adopts the view; create_window clears view
  // at that point, so nothing is released twice.
  if (view != nullptr) g_object_unref(view);
}

GtkBackend::GtkBackend(BackendEvents& events, BackendSettings settings, bool has_display)
    : events_(events), settings_(std::move(settings)), has_display_(has_display) {
  // The source is attached to the default main context, which is the same context the loop made in
  // run_loop runs.
  wake_source_ = g_source_new(&wake_source_funcs, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(wake_source_)->backend = this;
  g_source_attach(wake_source_, nullptr);
  // Without a display no pixbuf is made, and create_window refuses windows anyway.
  if (has_display_) icon_ = make_icon(settings_.icon);
}

GtkBackend::~GtkBackend() {
  // Windows are destroyed first, because their destroy handlers call back into this object and
  // into the events interface.
  destroy_all_windows();
  // Destroying detaches the source from its context; the unref then drops the reference
  // g_source_new returned.
  g_source_destroy(wake_source_);
  g_source_unref(wake_source_);
  if (context_ != nullptr) g_object_unref(context_);
  if (icon_ != nullptr) g_object_unref(icon_);
}

void GtkBackend::run_loop(std::function<void()> on_started) {
  // on_started_ is stored as a member so its address stays valid for the idle callback, which runs
  // after this call has entered the loop.
  on_started_ = std::move(on_started);
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_idle_add(run_on_started, &on_started_);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  // loop_ is cleared so that a quit_loop() arriving after the loop has ended does nothing.
  loop_ = nullptr;
}

void GtkBackend::quit_loop() {
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

// A ready time of 0 means dispatch as soon as possible. Several wakes before the dispatch collapse
// into a single drain.
void GtkBackend::wake() { g_source_set_ready_time(wake_source_, 0); }

GtkWindowEntry* GtkBackend::find(std::uint64_t id) {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

void GtkBackend::on_window_destroyed(std::uint64_t id) {
  // Only ids that are still registered are reported, so the core hears of each window's
  // destruction once.
  if (windows_.erase(id) != 0) events_.window_destroyed(id);
}

void GtkBackend::request(std::uint64_t id, WindowRequest request) {
  GtkWindowEntry* entry = find(id);
  // Unknown or already destroyed ids are ignored, and set_title does the same.
  if (entry == nullptr) return;
  GtkWindow* window = GTK_WINDOW(entry->window);
  switch (request) {
    case WindowRequest::Unminimize: gtk_window_deiconify(window); break;
    case WindowRequest::Show: gtk_widget_show(entry->window); break;
    case WindowRequest::SetFocus: gtk_window_present(window); break;
  }
}

void GtkBackend::set_title(std::uint64_t id, const std::string& title) {
  if (GtkWindowEntry* entry = find(id)) gtk_window_set_title(GTK_WINDOW(entry->window), title.c_str());
}

void GtkBackend::destroy_all_windows() {
  // The widgets are copied out first. Each gtk_widget_destroy fires the destroy handler, which
  // erases from windows_ and would break a loop over the map itself.
  std::vector<GtkWidget*> windows;
  for (auto& [id, entry] : windows_) windows.push_back(entry->window);
  for (GtkWidget* window : windows) gtk_widget_destroy(window);
}

FrameworkResult<WebKitWebContext*> GtkBackend::web_context() {
  // The context is built lazily on the first fresh view and then shared by every view made here. A
  // failure is not cached, so the next window tries again.
  if (context_ != nullptr) return context_;
  auto local = settings_.local_data_dir();
  if (!local) return std::unexpected(local.error());
  // For example, a local folder L gives website data in L/webview/data and caches in
  // L/webview/cache.
  const std::filesystem::path folder = *local / "webview";
  const std::string data = (folder / "data").string();
  const std::string cache = (folder / "cache").string();
  // The new context keeps its own reference to the manager, so ours is dropped at once.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context_;
}

FrameworkResult<WebKitWebView*> GtkBackend::take_view(const WindowSpec& options, bool& adopted) {
  adopted = false;
  // A spec with an opener must reuse the popup view WebKit already made. Setting open to false
  // stops the same opener from being adopted twice, and an opener that is already closed fails
  // here.
  if (options.opener) {
    auto* opener = dynamic_cast<GtkOpener*>(options.opener.get());
    if (opener == nullptr || !opener->open) {
      return framework_error("The page's request for a new window is no longer open.");
    }
    opener->open = false;
    adopted = true;
    // The opener's reference goes with the view; create_window hands it to the window.
    return opener->view;
  }
  auto context = web_context();
  if (!context) return std::unexpected(context.error());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, nullptr));
  // The new-window handler is the gate for pages' windows, not a pop-up blocker.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
  return view;
}

FrameworkResult<void> GtkBackend::create_window(std::uint64_t id, WindowSpec options) {
  // This check comes before take_view, so on failure nothing in the spec has been used and an
  // opener stays open.
  if (!has_display_) return framework_error(kNoDisplay);
  bool adopted = false;
  auto view = take_view(options, adopted);
  if (!view) return std::unexpected(view.error());

  auto entry = std::make_unique<GtkWindowEntry>();
  entry->id = id;
  entry->view = *view;
  entry->navigation = std::move(options.navigation_handler);
  entry->new_window = std::move(options.new_window_handler);
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(entry->window);
  gtk_window_set_title(window, options.title.c_str());
  if (icon_ != nullptr) gtk_window_set_icon(window, icon_);
  // inner_size only sets the default size, so the user can still resize. min_inner_size becomes a
  // minimum-size geometry hint.
  if (options.inner_size) {
    gtk_window_set_default_size(window, static_cast<int>(options.inner_size->width),
                                static_cast<int>(options.inner_size->height));
  }
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_inner_size->width);
    geometry.min_height = static_cast<int>(options.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.position) {
    gtk_window_move(window, static_cast<int>(options.position->x), static_cast<int>(options.position->y));
  }
  // The container takes the floating reference of a fresh view. For an adopted view it adds a
  // reference of its own.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));

  // An adopted popup already has the link and the signals that on_create gave it. A fresh view
  // gets its own link here, tied to this window id.
  ViewLink* link = adopted ? link_of(*view) : nullptr;
  if (!adopted) {
    ViewLink own;
    own.backend = this;
    own.window_id = id;
    link = attach_link(*view, std::move(own));
  }
  // An adopted popup already shows what its opener wrote into about:blank;
  // loading it again would wipe that.
  const bool keep_content = adopted && options.url == "about:blank" && link->requested_url == "about:blank";
  // The popup stops being pending, which lifts its about:blank-only rule. Its link now names this
  // window, so its navigation handler and its close signal apply.
  if (adopted) {
    link->pending = false;
    link->window_id = id;
    g_object_unref(*view);  // the window holds it now; the opener's reference goes
    std::static_pointer_cast<GtkOpener>(options.opener)->view = nullptr;
  } else {
    connect_view_signals(*view, link);
  }
  // This data lives on the heap and is freed by the closure's destroy notifier, so it outlives
  // this call and goes away with the handler.
  struct DestroyTarget {
    GtkBackend* backend;
    std::uint64_t id;
  };
  g_signal_connect_data(
      entry->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* target = static_cast<DestroyTarget*>(data);
        target->backend->on_window_destroyed(target->id);
      }),
      new DestroyTarget{this, id}, +[](gpointer data, GClosure*) { delete static_cast<DestroyTarget*>(data); },
      GConnectFlags{});
  // The entry is registered before the first load, so find() can reach this window's navigation
  // handler when the first URL is decided.
  windows_.emplace(id, std::move(entry));
  gtk_widget_show_all(GTK_WIDGET(window));
  // The URL loads only after registration, so even the first navigation goes through the window's
  // navigation handler.
  if (!keep_content) webkit_web_view_load_uri(*view, options.url.c_str());
  return {};
}

}  // namespace vemtra::framework::detail
