// The context-creation thread of the program's entry: a context that a
// broken build cannot create ends the process with 101 and one line on
// standard error, before any application exists.
#include "main/shell_main.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vemtra {
namespace {

// What a build compiled with a version that is not Semantic Versioning creates.
IoResult<config::ApplicationContext> unversioned_build(config::EmbeddedAssetTable assets) {
  config::BuildIdentity build = config::compiled_build_identity;
  build.version = "v0.1.6";
  return config::generate_context_for(build, assets);
}

IoResult<config::ApplicationContext> aborting_build(config::EmbeddedAssetTable) {
  throw std::runtime_error("the asset table is torn");
}

TEST(ContextCreationDeathTest, ACreationThatFailsEndsTheProcessWith101) {
  const struct {
    ContextCreation create;
    const char* line;
  } cases[] = {
      {unversioned_build, "the generated application context panicked during creation: .*v0\\.1\\.6.* is not a "
                          "Semantic Versioning version"},
      {aborting_build, "the generated application context panicked during creation: the asset table is torn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT((void)build_context(c.create), ::testing::ExitedWithCode(EXIT_CONTEXT_PANICKED), c.line);
  }
}

}  // namespace
}  // namespace vemtra
