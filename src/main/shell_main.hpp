// The program's entry: assembles the application on the framework, has the
// application context built on a thread of its own, and hands the UI thread
// to the event loop. All start-up work happens in the setup hook, all exit
// work in the run-event callback.
#pragma once

#include <cstddef>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "framework/application.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr int EXIT_BUILD_FAILED = 0;
inline constexpr int EXIT_CONTEXT_PANICKED = 101;

inline constexpr char kContextThreadName[] = "context-builder";
inline constexpr char kContextThreadUnavailable[] = "unable to create thread with 8MiB stack";
inline constexpr char kContextPanicked[] = "the generated application context panicked during creation";

// The body of the context-creation thread.
IoResult<config::ApplicationContext> context_creation_thread(config::EmbeddedAssetTable assets);

using ContextCreation = IoResult<config::ApplicationContext> (*)(config::EmbeddedAssetTable assets);

// Returns only when building the application failed, after the start-up
// problem dialog (the process then ends with EXIT_BUILD_FAILED); otherwise
// the event loop ends the process. A test program hands in a context
// creation of its own.
void shell_main(ContextCreation create = context_creation_thread);

// Runs `create` on the context-creation thread with the compiled-in asset
// table and waits for it. A thread that cannot be started, or a creation
// that fails, ends the process with EXIT_CONTEXT_PANICKED after one line on
// standard error: a broken build, so nothing is shown or logged.
config::ApplicationContext build_context(ContextCreation create = context_creation_thread);

// Builds the application; an exception that escapes the build (a plugin's
// initialisation included) is the build's failure, with its text.
framework::FrameworkResult<framework::Application> build_application(framework::Builder& builder,
                                                                    framework::FrameworkContext context);

// Runs the start-up sequence and always succeeds: a start-up failure is
// shown and turned into the exit request by the sequence itself.
framework::FrameworkResult<void> setup_hook(const framework::ApplicationHandle& app);

}  // namespace vemtra
