// The perfect-hash lookup of the embedded asset tables: a keyed hash picks a
// bucket, the bucket's displacement pair picks the one slot a key can be in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vemtra::config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct PerfectHashIndex {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::size_t slot_count = 0;
};

// The slot where `text` would be stored, or none when the index is empty.
// The caller still compares the stored key: any text maps to some slot.
std::optional<std::size_t> perfect_hash_slot(const PerfectHashIndex& index, std::string_view text);

// The three hash values a table generator needs to choose displacements.
struct PerfectHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};
PerfectHashes perfect_hashes(std::uint64_t hash_key, std::string_view text);

}  // namespace vemtra::config
