// A small program on the framework that the window tests drive: it opens a
// main window on the address it is given, reports every handler call and
// run event as one line on standard output, and takes "retitle <text>" and
// "exit <code>" lines on standard input, applied from that reader thread.
//   gui_app <identifier> <url> [arguments handed over by a second launch...]
// GUI_APP_WEBVIEW_START_TIMEOUT_MS, when set, bounds the wait for the
// webview runtime instead of the framework's default;
// GUI_APP_MULTITHREADED_APARTMENT=1 sets COM up on the UI thread first.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com_apartment.hpp"
#include "framework/application.hpp"
#include "framework/single_instance.hpp"

using namespace vemtra::framework;

namespace {

std::mutex output_mutex;

void report(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::string origin_prefix(const std::string& url) {
  const auto host = url.find("://");
  const auto path = url.find('/', host == std::string::npos ? 0 : host + 3);
  return url.substr(0, path) + "/";
}

std::string describe(const WindowFeatures& features) {
  std::string text = "size=";
  text += features.size ? std::to_string(int(features.size->width)) + "x" + std::to_string(int(features.size->height))
                        : "none";
  text += " position=";
  text += features.position
              ? std::to_string(int(features.position->x)) + "," + std::to_string(int(features.position->y))
              : "none";
  return text;
}

NewWindowResponse open_popup(const ApplicationHandle& app, const NewWindowRequest& request) {
  static std::atomic<int> counter{1};
  if (request.url != "about:blank") {
    report("new-window " + request.url + " " + describe(request.features) + " deny");
    return NewWindowResponse::deny();
  }
  const int n = counter++;
  WebviewWindowBuilder builder(app, "popup-" + std::to_string(n), "about:blank");
  builder.opener(request.opener).title("Popup " + std::to_string(n));
  if (request.features.position) builder.position(request.features.position->x, request.features.position->y);
  if (request.features.size) builder.inner_size(request.features.size->width, request.features.size->height);
  auto window = builder.build();
  report("new-window " + request.url + " " + describe(request.features) + (window ? " create" : " failed"));
  if (!window) return NewWindowResponse::deny();
  return NewWindowResponse::create(*window);
}

FrameworkResult<void> open_main_window(const ApplicationHandle& app, const std::string& url) {
  const std::string allowed = origin_prefix(url);
  auto window = WebviewWindowBuilder(app, "main", url)
                    .title("Framework Test")
                    .inner_size(640, 480)
                    .min_inner_size(400, 300)
                    .on_navigation([allowed](std::string_view target) {
                      const bool allow = target.substr(0, allowed.size()) == allowed;
                      report("navigation " + std::string(target) + (allow ? " allow" : " deny"));
                      return allow;
                    })
                    .on_new_window([app](const NewWindowRequest& request) { return open_popup(app, request); })
                    .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

void read_commands(ApplicationHandle app) {
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("retitle ", 0) == 0) {
      if (auto main = app.get_webview_window("main")) (void)main->set_title(line.substr(8));
    } else if (line.rfind("exit ", 0) == 0) {
      (void)app.exit(std::stoi(line.substr(5)));
    }
  }
}

void focus_main(const ApplicationHandle& app, std::vector<std::string> arguments, std::string folder) {
  std::string line = "second-instance";
  for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
  report(line + " | " + folder);
  if (auto main = app.get_webview_window("main")) {
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
  }
}

std::string describe(const RunEvent& event) {
  switch (event.kind()) {
    case RunEvent::Kind::Ready: return "ready";
    case RunEvent::Kind::Exit: return "exit";
    case RunEvent::Kind::ExitRequested:
      return "exit-requested " + (event.exit_code() ? std::to_string(*event.exit_code()) : std::string("none"));
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string url = argv[2];
  if (const char* apartment = std::getenv("GUI_APP_MULTITHREADED_APARTMENT"); apartment && *apartment == '1') {
    enter_multithreaded_apartment();
  }
  Builder builder;
  builder.plugin(single_instance_plugin(focus_main));
  if (const char* timeout = std::getenv("GUI_APP_WEBVIEW_START_TIMEOUT_MS")) {
    builder.webview_start_timeout(std::chrono::milliseconds(std::atoll(timeout)));
  }
  builder.setup([url](const ApplicationHandle& app) -> FrameworkResult<void> {
    auto opened = open_main_window(app, url);
    if (!opened) return opened;
    std::thread(read_commands, app).detach();
    return {};
  });
  auto app = builder.build(FrameworkContext{argv[1], {}});
  if (!app) {
    report("build-failed " + app.error().text());
    return 2;
  }
  app->run([](const ApplicationHandle&, RunEvent& event) { report(describe(event)); });
}
