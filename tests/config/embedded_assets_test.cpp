// The embedded asset table: exact-path lookup through the perfect hash,
// decompression of the stored Brotli bytes, and the page policy hashes.
#include "config/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/application_context.hpp"

namespace vemtra::config {
namespace {

// The 36-character page that /index.html must decompress to.
constexpr std::string_view index_page = "<!doctype html><title>Vemtra</title>";

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EmbeddedAssets, OnlyIndexHtmlIsThere) {
  auto context = context_entry(embedded_asset_table());
  ASSERT_TRUE(context.has_value());
  const EmbeddedAssets& assets = *context->assets;
  // setup() runs before the first lookup here.
  assets.setup();
  const auto page = assets.get_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(as_text(*page), index_page);
  EXPECT_EQ(page->size(), 36u);

  // Lookup is by exact path. There is no case folding, no tolerance of a trailing or doubled
  // slash, no handling of dot segments and no stripping of a query or fragment.
  for (const auto* path : {"/", "", "index.html", "/index.html/", "/INDEX.HTML", "/index.htm", "/index.html?x",
                           "/index.html#top", "//index.html", "/./index.html"}) {
    EXPECT_FALSE(assets.get_asset(path)) << path;
  }
  // Twelve bytes ending in a NUL: a lookup that stopped at the NUL would wrongly find the page.
  EXPECT_FALSE(assets.get_asset(std::string_view("/index.html\0", 12)));
}

TEST(EmbeddedAssets, ListsTheStoredBrotliBytes) {
  const EmbeddedAssets assets(embedded_asset_table());
  const auto listed = assets.list_assets();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, "/index.html");
  // The listing gives the 28 compressed bytes as stored, not the 36 decoded ones.
  EXPECT_EQ(listed[0].brotli_bytes.size(), 28u);
}

TEST(EmbeddedAssets, NoPageHasPolicyHashes) {
  const EmbeddedAssets assets(embedded_asset_table());
  // Even a path with no asset, such as "/other.html", only gets an empty list.
  for (const auto* page : {"/index.html", "/", "/other.html"}) {
    EXPECT_TRUE(assets.page_csp_hashes(page).empty()) << page;
  }
}

TEST(EmbeddedAssets, DamagedBrotliBytesAreNoAsset) {
  const auto stored = embedded_asset_table().entries[0].brotli_bytes;
  std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
  trailing.push_back(0);
  // One copy lacks its last byte and the other has a zero byte after the stream. Both must be
  // rejected rather than yield a partial or padded page.
  const std::vector<std::vector<std::uint8_t>> damaged = {{stored.begin(), stored.end() - 1}, trailing};
  // A one-entry table with key 0 and one zero displacement pair, so the damaged bytes are the only
  // stored entry.
  const Displacement one_bucket[] = {{0, 0}};
  for (const auto& bytes : damaged) {
    const EmbeddedAsset entries[] = {{"/index.html", bytes}};
    const EmbeddedAssets assets(EmbeddedAssetTable{.hash_key = 0, .displacements = one_bucket, .entries = entries,
                                                   .global_csp_hashes = {}, .page_csp_hashes = {}});
    EXPECT_FALSE(assets.get_asset("/index.html"));
  }
}

// Lays paths out the way the table generator does: buckets of about five
// paths, each with the first displacement pair that puts its paths into
// free slots; the key is retried until every bucket fits.
struct Layout {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  // Maps each slot to the index of the path placed there, or -1 while the slot is free.
  std::vector<int> path_in_slot;
};

std::size_t slot_for(const PerfectHashes& h, Displacement d, std::size_t count) {
  // Worked example: with f1 = 10, f2 = 3, d = (2, 5) and 23 slots, 5 + 10 × 2 + 3 = 28 lands in
  // slot 5. The sum is cut to 32 bits before the modulo.
  return static_cast<std::uint32_t>(d.d2 + h.f1 * d.d1 + h.f2) % count;
}

bool place_bucket(const std::vector<PerfectHashes>& hashes, const std::vector<std::size_t>& members,
                  std::vector<int>& path_in_slot, Displacement& chosen) {
  // Pairs are tried with d1 as the outer loop and d2 as the inner loop, each from 0 to 63. The
  // first pair that fits the whole bucket wins.
  for (std::uint32_t d1 = 0; d1 < 64; ++d1) {
    for (std::uint32_t d2 = 0; d2 < 64; ++d2) {
      std::vector<std::size_t> wanted;
      for (const std::size_t i : members) {
        const std::size_t slot = slot_for(hashes[i], {d1, d2}, path_in_slot.size());
        // A slot taken by an earlier bucket, or already wanted by this bucket, ends the attempt
        // for this pair and leaves wanted shorter than members.
        if (path_in_slot[slot] != -1 || std::ranges::find(wanted, slot) != wanted.end()) {
          break;
        }
        wanted.push_back(slot);
      }
      // Slots are only claimed once every member has found one, so a failed pair leaves the table
      // unchanged.
      if (wanted.size() == members.size()) {
        for (std::size_t k = 0; k < members.size(); ++k) {
          path_in_slot[wanted[k]] = static_cast<int>(members[k]);
        }
        chosen = {d1, d2};
        return true;
      }
    }
  }
  return false;
}

Layout lay_out(const std::vector<std::string>& paths) {
  // Rounds up: 23 paths give (23 + 4) / 5 = 5 buckets.
  const std::size_t buckets = (paths.size() + 4) / 5;
  for (std::uint64_t key = 0;; ++key) {
    // There are as many slots as paths, so a complete layout leaves no slot empty.
    Layout layout{key, std::vector<Displacement>(buckets), std::vector<int>(paths.size(), -1)};
    std::vector<PerfectHashes> hashes;
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      hashes.push_back(perfect_hashes(key, paths[i]));
      // A path's bucket is its g hash modulo the bucket count.
      members[hashes.back().g % buckets].push_back(i);
    }
    bool placed = true;
    // Stops at the first bucket that no pair fits. The whole layout is then rebuilt with the next
    // key.
    for (std::size_t b = 0; b < buckets && placed; ++b) {
      placed = place_bucket(hashes, members[b], layout.path_in_slot, layout.displacements[b]);
    }
    if (placed) {
      return layout;
    }
  }
}

TEST(PerfectHash, FindsEveryPathOfALargerTable) {
  std::vector<std::string> paths;
  for (int i = 0; i < 23; ++i) {
    paths.push_back("/assets/file-" + std::to_string(i) + ".js");
  }
  const Layout layout = lay_out(paths);
  const PerfectHashIndex index{layout.key, layout.displacements, paths.size()};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto slot = perfect_hash_slot(index, paths[i]);
    ASSERT_TRUE(slot);
    // The slot the index computes must be the slot the generator gave that path.
    EXPECT_EQ(layout.path_in_slot[*slot], static_cast<int>(i)) << paths[i];
  }
  // An index with no displacements and no slots must find no slot, even for a path of the table.
  EXPECT_FALSE(perfect_hash_slot(PerfectHashIndex{layout.key, {}, 0}, paths[0]));
}

}  // namespace
}  // namespace vemtra::config
