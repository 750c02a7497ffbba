// The builder, the application and its handle, over the shared core.
#include "framework/application.hpp"

#include <cstdio>
#include <cstdlib>

#include "framework/detail/app_core.hpp"
#include "support/text.hpp"

namespace vemtra::framework {

std::optional<WebviewWindow> ApplicationHandle::get_webview_window(std::string_view label) const {
  return core_->find_window(label);
}

// This is a linear search, and the first plugin with the name wins. It gives null once the
// destructor has cleared the plugins.
Plugin* ApplicationHandle::find_plugin(std::string_view name) const {
  for (const auto& plugin : core_->plugins) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

const PathResolver& ApplicationHandle::path() const { return core_->paths; }
AsyncRuntime& ApplicationHandle::async_runtime() const { return core_->runtime; }
const FrameworkContext& ApplicationHandle::context() const { return core_->context; }
const StateRegistry& ApplicationHandle::states() const { return core_->states; }

FrameworkResult<void> ApplicationHandle::exit(int code) const {
  detail::AppCore* core = core_.get();
  // The exit is decided on the UI thread when the queue runs the job. The job captures a raw
  // pointer, so it does not keep the core alive.
  return core_->post([core, code] { core->request_exit(code); });
}

// This runs directly on the calling thread, not through the queue.
void ApplicationHandle::cleanup_before_exit() const { core_->cleanup(); }

Application::Application(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

Application::~Application() {
  // A moved-from application has no core and does nothing.
  if (!core_) return;
  core_->cleanup();
  // The backend is released under its mutex, so a post made after this point queues its job
  // without waking a freed backend.
  core_->release_backend();
  // Plugins may hold handles to the core; dropping them ends that cycle.
  core_->plugins.clear();
}

Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

// run_return has already done the clean-up. exit_process then ends the process without static
// destructors, so the application's own destructor never runs.
void Application::run(RunEventCallback callback) { exit_process(run_return(std::move(callback))); }

int Application::run_return(RunEventCallback callback) { return core_->run(std::move(callback)); }

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::webview_start_timeout(std::chrono::milliseconds timeout) {
  webview_start_timeout_ = timeout;
  return *this;
}

FrameworkResult<Application> Builder::build(FrameworkContext context) {
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(states_), std::move(plugins_),
                                                std::move(setup_));
  detail::BackendSettings settings;
  settings.icon = core->context.default_window_icon;
  // The init-capture copies the resolver, so the backend's callback holds no reference into the
  // core.
  settings.local_data_dir = [paths = core->paths] { return paths.app_local_data_dir(); };
  settings.webview_start_timeout = webview_start_timeout_;
  // The backend is made before the plugins are initialised, so posts made during initialisation
  // can wake it.
  auto backend = detail::make_backend(*core, std::move(settings));
  if (!backend) return std::unexpected(backend.error());
  core->backend = std::move(*backend);
  // The application exists before any plugin is initialised. If one fails, returning destroys it,
  // which runs the clean-up, releases the backend and drops the plugins.
  Application application(core);
  for (auto& plugin : core->plugins) {
    auto initialized = plugin->initialize(core->handle());
    if (!initialized) return std::unexpected(initialized.error());
  }
  return application;
}

WebviewWindow::WebviewWindow(std::shared_ptr<detail::AppCore> core, std::uint64_t id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

namespace {

FrameworkResult<void> post_request(detail::AppCore& core, std::uint64_t id, detail::WindowRequest request) {
  detail::AppCore* target = &core;
  // The request is carried out later on the UI thread. A window already destroyed by then is left
  // for the backend's request to handle.
  return core.post([target, id, request] { target->backend->request(id, request); });
}

std::string bounded_window_title(std::string title) {
  // The limit is in bytes, not characters.
  if (title.size() <= kMaxWindowTitleBytes) return title;
  constexpr std::string_view kEllipsis = "\u2026";
  // The text is cut within the limit less the ellipsis's three UTF-8 bytes, so the result stays
  // within the limit. With a limit of 10, a 12-byte title keeps at most 7 bytes plus the ellipsis.
  std::string cut(utf8_front_within(title, kMaxWindowTitleBytes - kEllipsis.size()));
  return cut += kEllipsis;
}

}  // namespace

FrameworkResult<void> WebviewWindow::unminimize() const {
  return post_request(*core_, id_, detail::WindowRequest::Unminimize);
}

FrameworkResult<void> WebviewWindow::show() const { return post_request(*core_, id_, detail::WindowRequest::Show); }

FrameworkResult<void> WebviewWindow::set_focus() const {
  return post_request(*core_, id_, detail::WindowRequest::SetFocus);
}

FrameworkResult<void> WebviewWindow::set_title(std::string title) const {
  detail::AppCore* target = core_.get();
  // The title is bounded on the calling thread, before the job is queued.
  return core_->post([target, id = id_, title = bounded_window_title(std::move(title))] {
    target->backend->set_title(id, title);
  });
}

WebviewWindowBuilder::WebviewWindowBuilder(const ApplicationHandle& app, std::string label, std::string url)
    : core_(app.core()) {
  options_.label = std::move(label);
  options_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  options_.title = bounded_window_title(std::move(title));
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  options_.inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  options_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::position(double x, double y) {
  options_.position = LogicalPosition{x, y};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler) {
  options_.navigation_handler = std::move(handler);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHandler handler) {
  options_.new_window_handler = std::move(handler);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::opener(const WebviewOpener& opener) {
  options_.opener = opener.state();
  return *this;
}

// The options are moved out, so building the same builder again passes moved-from options.
FrameworkResult<WebviewWindow> WebviewWindowBuilder::build() { return core_->build_window(std::move(options_)); }

void exit_process(int code) {
  // Not fflush(nullptr): that locks every stream, stdin too, which a thread
  // blocked reading it holds.
  std::fflush(stdout);
  std::fflush(stderr);
  // std::_Exit skips atexit handlers and static destructors, so only the flushes above happen
  // before the process ends.
  std::_Exit(code);
}

}  // namespace vemtra::framework
