// shell_main: the single-instance plugin first, then the update plugin, the
// managed state and the setup hook, the context from its own 8 MiB thread,
// the build, and the event loop.
#include "main/shell_main.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "framework/single_instance.hpp"
#include "framework/updater/updater_plugin.hpp"
#include "main/framework_context.hpp"
#include "main/main_window.hpp"
#include "main/run_event.hpp"
#include "main/server_process.hpp"
#include "main/startup.hpp"
#include "main/startup_error.hpp"
#include "main/startup_problem.hpp"
#include "os/thread.hpp"
#include "updater/pending_update.hpp"

namespace vemtra {
namespace {

// Writes one line to standard error and ends the process with EXIT_CONTEXT_PANICKED, so callers
// never get control back.
[[noreturn]] void fail_context(const char* what, const std::string& cause) {
  std::fprintf(stderr, "%s: %s\n", what, cause.c_str());
  framework::exit_process(EXIT_CONTEXT_PANICKED);
}

}  // namespace

// Joined before anything else runs.
config::ApplicationContext build_context(ContextCreation create) {
  std::optional<IoResult<config::ApplicationContext>> built;
  // Stays as the reported cause only if the thread ran yet neither stored a result nor caught an
  // exception.
  std::string failure = "the context was not built";
  auto ran = os::run_on_sized_thread(kContextThreadName, CONTEXT_THREAD_STACK_SIZE,
                                     [&built, &failure, create, assets = config::embedded_asset_table()] {
                                       // An exception thrown by create is caught on its own
                                       // thread, and its text becomes the failure instead of
                                       // leaving the thread.
                                       try {
                                         built.emplace(create(assets));
                                       } catch (const std::exception& error) {
                                         failure = error.what();
                                       } catch (...) {
                                         failure = "unknown failure";
                                       }
                                     });
  // Three failures are told apart here: the thread could not start, the creation threw so built
  // stayed empty, or it returned an error.
  if (!ran) fail_context(kContextThreadUnavailable, ran.error().text());
  if (!built) fail_context(kContextPanicked, failure);
  if (!*built) fail_context(kContextPanicked, built->error().text());
  return std::move(**built);
}

IoResult<config::ApplicationContext> context_creation_thread(config::EmbeddedAssetTable assets) {
  return config::context_entry(assets);
}

framework::FrameworkResult<framework::Application> build_application(framework::Builder& builder,
                                                                    framework::FrameworkContext context) {
  try {
    return builder.build(std::move(context));
  } catch (...) {
    // Any exception, whatever its type, is turned into text by escaped_failure, so a throw during
    // the build is reported like an error return.
    return std::unexpected(framework::FrameworkError(escaped_failure(std::current_exception()).text()));
  }
}

framework::FrameworkResult<void> setup_hook(const framework::ApplicationHandle& app) {
  run_startup(app);
  return {};
}

void shell_main(ContextCreation create) {
  framework::Builder builder;
  // Registered before the other plugins; a later launch then calls focus_main_window on this
  // process's application.
  builder.plugin(framework::single_instance_plugin(focus_main_window));
  builder.plugin(framework::updater::updater_plugin());
  builder.manage<ServerProcess>();
  builder.manage<updater::PendingUpdate>();
  builder.setup(setup_hook);
  // The context is built only after the builder is fully configured, and before the build, which
  // needs the framework context made from it.
  const config::ApplicationContext context = build_context(create);
  auto application = build_application(builder, framework_context(context));
  // On a failed build the problem dialog is shown and shell_main returns, so main exits with
  // EXIT_BUILD_FAILED, which is 0.
  if (!application) {
    show_startup_problem(startup_message(application.error().text()));
    return;
  }
  // The UI thread stays in the event loop from here, and on_run_event sees every run event.
  application->run(on_run_event);
}

}  // namespace vemtra
