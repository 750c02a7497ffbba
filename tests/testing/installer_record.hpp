// The record the fake installer writes (tests/fixtures/fake_installer), read
// once it is there whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vemtra::testing {

// The record's text once it is readable, or none when `patience` ends first.
std::optional<std::string> wait_for_installer_record(const std::filesystem::path& record,
                                                     std::chrono::milliseconds patience);

}  // namespace vemtra::testing
