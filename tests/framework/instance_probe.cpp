// A second program for the single-instance tests: started with an
// identifier and a mode, it assembles an application with the
// single-instance plugin, as the shell does.
//   second: expects to hand over; if its setup runs instead, exits with 3.
//   crash:  becomes the running instance, then dies without any clean-up.
#include <cstdlib>
#include <string>

#include "framework/application.hpp"
#include "framework/single_instance.hpp"

using namespace vemtra::framework;

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string mode = argv[2];
  Builder builder;
  builder.plugin(single_instance_plugin([](const ApplicationHandle&, std::vector<std::string>, std::string) {}));
  builder.setup([mode](const ApplicationHandle&) -> FrameworkResult<void> {
    std::_Exit(mode == "crash" ? 5 : 3);
  });
  auto app = std::move(builder).build(FrameworkContext{argv[1], {}});
  if (!app) return 4;
  return app->run_return({});
}
