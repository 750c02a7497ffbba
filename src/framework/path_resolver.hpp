// Where the application's files live: the executable's folder for its
// resources, and the user's roaming and local application-data folders, each
// joined with the application identifier.
#pragma once

#include <filesystem>
#include <string>

#include "framework/error.hpp"

namespace vemtra::framework {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  // Each fails with "unknown path" when the system cannot name the folder.
  FrameworkResult<std::filesystem::path> resource_dir() const;
  FrameworkResult<std::filesystem::path> app_data_dir() const;
  FrameworkResult<std::filesystem::path> app_local_data_dir() const;

 private:
  std::string identifier_;
};

}  // namespace vemtra::framework
