// What the framework is told about the application, taken from the
// application context, so that the framework needs nothing of the
// configuration.
#pragma once

#include "config/application_context.hpp"
#include "framework/context.hpp"

namespace vemtra {

// The identifier, a copy of the default window icon's pixels, the plugin
// settings and the running version.
framework::FrameworkContext framework_context(const config::ApplicationContext& context);

}  // namespace vemtra
