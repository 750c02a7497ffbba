// Helpers for the single-instance tests: the probe program, which plays a
// second launch of the application, and a running instance that a second
// launch hands over to.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/application.hpp"
#include "framework/single_instance.hpp"
#include "os/folders.hpp"
#include "os/path_text.hpp"

namespace vemtra::framework {

// The probe lies beside this test program; neither path holds a space.
inline std::filesystem::path probe_path() {
  const auto self = os::executable_path();
  return self->parent_path() / ("framework_instance_probe" + self->extension().string());
}

inline int run_probe(const std::string& identifier, const std::string& arguments) {
  const std::string command = os::display_path(probe_path()) + " " + identifier + " " + arguments;
  return std::system(command.c_str());
}

struct SecondLaunch {
  FrameworkResult<void> built;
  int code = -1;           // the running instance's exit code
  int second_status = -1;  // the probe's
  bool handed_over = false;
};

// Runs an instance of `context` that exits with 0 once a launch handed over
// to it; its setup runs `before` on a thread of its own and then the probe
// as a second launch (the instance exits with 9 when the probe fails).
inline SecondLaunch run_second_launch(const FrameworkContext& context, const std::function<void()>& before = {}) {
  SecondLaunch result;
  std::thread launcher;
  Builder builder;
  builder.plugin(single_instance_plugin([&](const ApplicationHandle& app, std::vector<std::string>, std::string) {
    result.handed_over = true;
    (void)app.exit(0);
  }));
  builder.setup([&](const ApplicationHandle& app) -> FrameworkResult<void> {
    launcher = std::thread([&, app] {
      if (before) before();
      result.second_status = run_probe(context.identifier, "second");
      if (result.second_status != 0) (void)app.exit(9);
    });
    return {};
  });
  auto app = std::move(builder).build(context);
  if (!app) {
    result.built = std::unexpected(app.error());
    return result;
  }
  result.code = app->run_return({});
  launcher.join();
  return result;
}

}  // namespace vemtra::framework
