// The context-creation thread of the program's entry: a context that a
// broken build cannot create ends the process with 101 and one line on
// standard error, before any application exists.
#include "main/shell_main.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "support/uuid.hpp"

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

// A plugin whose initialisation, part of the build, throws.
class ThrowingPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "throwing"; }
  framework::FrameworkResult<void> initialize(const framework::ApplicationHandle&) override {
    throw std::runtime_error("the plugin's settings are torn");
  }
};

TEST(BuildApplication, AnExceptionThatEscapesTheBuildIsItsFailureWithItsText) {
  framework::Builder builder;
  builder.plugin(std::make_unique<ThrowingPlugin>());
  auto built =
      build_application(builder, framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "the plugin's settings are torn");
}

}  // namespace
}  // namespace vemtra
