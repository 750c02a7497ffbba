// A second program for the single-instance tests: started with an
// identifier and a mode, it assembles an application with the
// single-instance plugin, as the shell does.
//   second: expects to hand over; if its setup runs instead, exits with 3.
//   crash:  becomes the running instance, then dies without any clean-up.
//   serve:  becomes the running instance, writes "ready" to standard output
//           and exits with the exit request's code once its standard input ends.
//   holder PID: connects to the channel; 0 when the system names PID as its holder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/application.hpp"
#include "framework/single_instance.hpp"
#include "os/instance_channel.hpp"

using namespace vemtra::framework;

namespace {

int report_holder(const std::string& identifier, const std::string& expected) {
  auto connection = vemtra::os::connect_instance_channel(identifier);
  if (!connection) return 7;
  return std::to_string(connection->holder_pid) == expected ? 0 : 6;
}

FrameworkResult<void> serve_until_input_ends(const ApplicationHandle& app) {
  std::printf("ready\n");
  std::fflush(stdout);
  std::thread([app] {
    while (std::fgetc(stdin) != EOF) {
    }
    (void)app.exit(0);
  }).detach();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string mode = argv[2];
  if (mode == "holder") return argc < 4 ? 64 : report_holder(argv[1], argv[3]);
  Builder builder;
  builder.plugin(single_instance_plugin([](const ApplicationHandle&, std::vector<std::string>, std::string) {}));
  builder.setup([mode](const ApplicationHandle& app) -> FrameworkResult<void> {
    if (mode == "serve") return serve_until_input_ends(app);
    std::_Exit(mode == "crash" ? 5 : 3);
  });
  auto app = std::move(builder).build(FrameworkContext{argv[1], {}});
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 4;
  }
  return app->run_return({});
}
