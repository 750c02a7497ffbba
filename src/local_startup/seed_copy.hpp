// A fresh installation's database: an exact copy of the packaged seed,
// created exclusively and flushed to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra::local_startup {

inline constexpr std::string_view kSeedEmptyMessage = "The packaged database seed is empty.";
inline constexpr std::string_view kSeedChangedMessage =
    "The packaged database seed changed while it was copied. Preserve the app data directory and contact "
    "support.";
inline constexpr std::size_t kSeedCopyPieceSize = 8192;

// Whether copy_seed can read the seed: it opens for reading as a file and is
// not empty; its failures are copy_seed's own. A fresh installation checks
// this before it creates anything in the data folder, so that a damaged
// installation leaves nothing that a later launch would take for saved data.
IoResult<void> check_seed_copyable(const std::filesystem::path& seed_path);

// Copies the seed into a new `db_path`; fails with AlreadyExists, touching
// nothing, when it exists. After a failed copy the new file stays on disk.
IoResult<void> copy_seed(const std::filesystem::path& seed_path, const std::filesystem::path& db_path);

namespace detail {

// Called after each piece is written, with the bytes copied so far; lets a
// test change the seed while it is being copied.
using PieceObserver = std::function<void(std::uint64_t copied)>;

IoResult<void> copy_seed_with(const std::filesystem::path& seed_path, const std::filesystem::path& db_path,
                              const PieceObserver& after_piece);

}  // namespace detail
}  // namespace vemtra::local_startup
