// Reads the resources of a Windows executable straight from its file, the way
// the system finds them: the PE resource section's type, id and language tree,
// and the version block's nested blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vemtra::testing {

struct PeResource {
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  std::uint32_t language = 0;
  std::vector<std::uint8_t> bytes;
};

// Every resource with numeric type and id; none when the file is not a
// 64-bit PE image or its resource tree is damaged.
std::optional<std::vector<PeResource>> read_pe_resources(const std::filesystem::path& file);

// One block of a version resource: a UTF-16 key, its value and its children.
struct VersionBlock {
  std::string key;
  bool is_text = false;
  std::vector<std::uint8_t> value;  // text values as UTF-8 without the terminator
  std::vector<VersionBlock> children;
};

std::optional<VersionBlock> parse_version_block(const std::vector<std::uint8_t>& bytes);

}  // namespace vemtra::testing
