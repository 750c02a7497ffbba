// Keyed FNV-1a with a SplitMix64 finaliser: fast, and good enough to spread
// the few paths of a build; the table generator retries keys until it finds
// displacements without collisions.
#include "config/perfect_hash.hpp"

namespace vemtra::config {
namespace {

std::uint64_t mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

std::uint64_t keyed_hash(std::uint64_t key, std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ mix(key);
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return mix(hash);
}

}  // namespace

PerfectHashes perfect_hashes(std::uint64_t hash_key, std::string_view text) {
  const std::uint64_t low = keyed_hash(hash_key, text);
  const std::uint64_t high = mix(low);
  return {
      .g = static_cast<std::uint32_t>(low >> 32),
      .f1 = static_cast<std::uint32_t>(low),
      .f2 = static_cast<std::uint32_t>(high),
  };
}

std::optional<std::size_t> perfect_hash_slot(const PerfectHashIndex& index, std::string_view text) {
  if (index.slot_count == 0 || index.displacements.empty()) {
    return std::nullopt;
  }
  const PerfectHashes hashes = perfect_hashes(index.hash_key, text);
  const Displacement& d = index.displacements[hashes.g % index.displacements.size()];
  // Unsigned 32-bit arithmetic wraps, as the generator's does.
  const std::uint32_t slot = d.d2 + hashes.f1 * d.d1 + hashes.f2;
  return slot % index.slot_count;
}

}  // namespace vemtra::config
