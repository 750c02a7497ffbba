// The web assets compiled into the program: a perfect-hash table of paths to
// Brotli-compressed bytes, with the content-security-policy hashes of its pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/perfect_hash.hpp"

namespace vemtra::config {

struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> brotli_bytes;
};

// A source hash a page's policy allows, e.g. "'sha256-...'".
struct CspHash {
  std::string_view value;
};

struct PageCspHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

struct PageCspHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PageCspHashes> entries;
};

// Static data of the program: every part is borrowed, nothing is copied.
struct EmbeddedAssetTable {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const EmbeddedAsset> entries;
  std::span<const CspHash> global_csp_hashes;
  PageCspHashMap page_csp_hashes;
};

// The table this program is built with: the placeholder page "/index.html".
EmbeddedAssetTable embedded_asset_table();

// The asset table as the application uses it: only through these operations.
class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(EmbeddedAssetTable table) : table_(table) {}

  // The decompressed bytes of exactly this path, or none when the table has
  // no such path (or its bytes do not decompress).
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const;

  // Every stored path with its bytes as stored, still compressed.
  std::span<const EmbeddedAsset> list_assets() const { return table_.entries; }

  // The global hashes followed by those of this page.
  std::vector<CspHash> page_csp_hashes(std::string_view page) const;

  // Nothing to prepare: the table is static data.
  void setup() const {}

 private:
  EmbeddedAssetTable table_;
};

}  // namespace vemtra::config
