// Reading this process's environment: set, empty, unset, and (POSIX) a value
// that is not UTF-8.
#include "os/environment.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "support/uuid.hpp"

namespace vemtra::os {
namespace {

// Each name carries the first 8 characters of a fresh UUID, or "x" if none can be made, so cases
// never see each other's variables.
std::string unique_name() { return "VEMTRA_ENV_TEST_" + new_uuid_v4_text().value_or("x").substr(0, 8); }

TEST(EnvironmentVariable, GivesTheValueAnEmptyValueOrNone) {
  struct Case {
    std::optional<std::string> value;
  };
  // The cases are a plain value, a non-ASCII UTF-8 value, an empty value that must stay distinct
  // from unset, and nullopt, which leaves the variable unset.
  const Case cases[] = {{"https://example.com"}, {"caf\xc3\xa9 \xf0\x9f\x98\x80"}, {""}, {std::nullopt}};
  for (const auto& c : cases) {
    const std::string name = unique_name();
    testing::ScopedEnvironmentVariable scoped(name, c.value);
    EXPECT_EQ(environment_variable(name), c.value) << c.value.value_or("(unset)");
  }
}

#ifndef _WIN32
// POSIX only. A value that is not valid UTF-8 gives nullopt, just as an unset variable does.
TEST(EnvironmentVariable, AValueThatIsNotUtf8GivesNone) {
  const std::string name = unique_name();
  testing::ScopedEnvironmentVariable scoped(name, std::string("ab\xff"));
  EXPECT_EQ(environment_variable(name), std::nullopt);
}
#endif

}  // namespace
}  // namespace vemtra::os
