// The asset table this program is built with, generated from web-dist/ by
// scripts/embed-web-dist.
#include "config/embedded_assets.hpp"

namespace vemtra::config {
namespace {
#include "config/embedded_asset_table.inc"
}  // namespace

EmbeddedAssetTable embedded_asset_table() {
  return EmbeddedAssetTable{
      .hash_key = asset_hash_key,
      .displacements = asset_displacements,
      .entries = asset_entries,
      .global_csp_hashes = {},
      .page_csp_hashes = {},
  };
}

}  // namespace vemtra::config
