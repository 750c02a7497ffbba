// The single-instance plugin: keyed on the application identifier, one
// instance per user (per logon on Windows). Register it first. A later
// launch hands its arguments and working folder to the running instance,
// runs the pre-exit clean-up and ends with exit code 0 while it is still
// being built; the running instance gets them on its UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/application.hpp"

namespace vemtra::framework {

using SingleInstanceCallback = std::function<void(const ApplicationHandle& app, std::vector<std::string> arguments,
                                                  std::string working_folder)>;

std::unique_ptr<Plugin> single_instance_plugin(SingleInstanceCallback callback);

}  // namespace vemtra::framework
