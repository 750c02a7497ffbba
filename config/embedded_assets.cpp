// Lookup and decompression of the embedded assets.
#include "config/embedded_assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace vemtra::config {
namespace {

// Brotli streams do not record their decompressed size, so the output grows
// until the decoder is done.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> packed) {
  // Each call creates and destroys its own decoder, so calls share no state; when the decoder
  // cannot be created, the asset yields no bytes.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  size_t available_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass grows the buffer by 4096 bytes or by its current size, whichever is larger (0 to
  // 4096, then 8192, then 16384), and then trims the part the decoder left unwritten. Any other
  // result ends the loop, including a decoder error or a request for more input once the input has
  // run out.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const std::size_t used = out.size();
    out.resize(used + std::max<std::size_t>(4096, used));
    size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated data, or data after the end of the stream, is not an asset.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get_asset(std::string_view path) const {
  // Every successful lookup decompresses afresh into a new vector; nothing is cached between
  // calls.
  const PerfectHashIndex index{table_.hash_key, table_.displacements, table_.entries.size()};
  const auto slot = perfect_hash_slot(index, path);
  if (!slot || table_.entries[*slot].path != path) {
    return std::nullopt;
  }
  return brotli_decompress(table_.entries[*slot].brotli_bytes);
}

std::vector<CspHash> EmbeddedAssets::page_csp_hashes(std::string_view page) const {
  // A page missing from the map, or an empty map, returns only the global hashes;
  // embedded_asset_table() leaves both empty, so its pages get an empty list.
  std::vector<CspHash> hashes(table_.global_csp_hashes.begin(), table_.global_csp_hashes.end());
  const PageCspHashMap& map = table_.page_csp_hashes;
  const PerfectHashIndex index{map.hash_key, map.displacements, map.entries.size()};
  const auto slot = perfect_hash_slot(index, page);
  if (slot && map.entries[*slot].page == page) {
    hashes.insert(hashes.end(), map.entries[*slot].hashes.begin(), map.entries[*slot].hashes.end());
  }
  return hashes;
}

}  // namespace vemtra::config
