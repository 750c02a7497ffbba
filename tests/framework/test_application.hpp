// Helpers for tests that build and run real applications.
#pragma once

#include <string>

#include "framework/context.hpp"
#include "support/uuid.hpp"

namespace vemtra::framework {

// A fresh identifier, so that tests running side by side never share an
// instance channel or a folder.
inline FrameworkContext test_context() {
  auto id = new_uuid_v4_text();
  return FrameworkContext{"org.vemtra.test-" + (id ? *id : std::string("fallback")), {}};
}

}  // namespace vemtra::framework
