// A real application whose event loop has ended reports a start-up failure:
// the exit request can no longer be delivered, so the failure tail runs the
// pre-exit clean-up itself ("cleaned up" on standard error) and ends the
// process with code 1. Prints "loop gone" before the report; exits with 98
// if the report returns, 99 if the application cannot be built.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main/startup.hpp"
#include "support/uuid.hpp"

namespace {

using namespace vemtra;

class CleanupWitness final : public framework::Plugin {
 public:
  std::string_view name() const override { return "cleanup-witness"; }
  framework::FrameworkResult<void> initialize(const framework::ApplicationHandle&) override { return {}; }
  void on_cleanup() override {
    std::fputs("cleaned up\n", stderr);
    std::fflush(stderr);
  }
};

}  // namespace

int main() {
  framework::Builder builder;
  builder.plugin(std::make_unique<CleanupWitness>());
  auto app = builder.build(framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}});
  if (!app) return 99;
  (void)app->handle().exit(0);
  (void)app->run_return(nullptr);
  std::fputs("loop gone\n", stderr);
  std::fflush(stderr);
  report_startup_failure(app->handle(), IoError(IoErrorKind::Other, "The data folder is damaged."));
  return 98;
}
