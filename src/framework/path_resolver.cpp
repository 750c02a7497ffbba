// The path resolver over the OS layer's known folders.
#include "framework/path_resolver.hpp"

#include "os/folders.hpp"
#include "os/path_text.hpp"

namespace vemtra::framework {
namespace {

constexpr const char* kUnknownPath = "unknown path";

}  // namespace

FrameworkResult<std::filesystem::path> PathResolver::resource_dir() const {
  auto executable = os::executable_path();
  // Resources sit beside the executable, so a path with no parent folder counts as unknown.
  if (!executable || !executable->has_parent_path()) return framework_error(kUnknownPath);
  return executable->parent_path();
}

FrameworkResult<std::filesystem::path> PathResolver::app_data_dir() const {
  auto base = os::roaming_app_data_folder();
  // An empty identifier would name the shared folder itself, so it counts as unknown too. For
  // example, identifier a.b.c gives <roaming folder>/a.b.c.
  if (!base || identifier_.empty()) return framework_error(kUnknownPath);
  return *base / os::path_from_utf8(identifier_);
}

FrameworkResult<std::filesystem::path> PathResolver::app_local_data_dir() const {
  auto base = os::local_app_data_folder();
  // The same rule as app_data_dir, applied to the local application-data folder instead of the
  // roaming one.
  if (!base || identifier_.empty()) return framework_error(kUnknownPath);
  return *base / os::path_from_utf8(identifier_);
}

}  // namespace vemtra::framework
