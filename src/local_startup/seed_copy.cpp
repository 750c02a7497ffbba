// The seed check and copy: exclusive create, 8,192-byte pieces, flush, then the size checked again.
#include "local_startup/seed_copy.hpp"

#include <array>

#include "os/file.hpp"

namespace vemtra::local_startup {
namespace {

// Copies until a read gives 0 and returns the total. after_piece sees the running total; for a
// 20,000-byte seed read in full pieces that is 8192, 16384, then 20000.
IoResult<std::uint64_t> copy_pieces(os::File& from, os::File& to, const detail::PieceObserver& after_piece) {
  std::array<std::byte, kSeedCopyPieceSize> piece;
  std::uint64_t copied = 0;
  for (;;) {
    auto got = from.read_some(piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return copied;
    if (auto written = to.write_all(std::span(piece).first(*got)); !written) {
      return std::unexpected(written.error());
    }
    copied += *got;
    if (after_piece) after_piece(copied);
  }
}

struct OpenSeed {
  os::File file;
  std::uint64_t size = 0;
};

IoResult<OpenSeed> open_seed(const std::filesystem::path& seed_path) {
  auto seed = os::open_for_read(seed_path, os::LinkPolicy::Follow);
  if (!seed) return std::unexpected(seed.error());
  auto seed_status = seed->read_status();
  if (!seed_status) return std::unexpected(seed_status.error());
  // An empty seed is refused before any database file is created.
  if (seed_status->size == 0) return io_error(IoErrorKind::InvalidData, std::string(kSeedEmptyMessage));
  // The size is read from the open handle and compared with the copied total later.
  return OpenSeed{std::move(*seed), seed_status->size};
}

}  // namespace

IoResult<void> check_seed_copyable(const std::filesystem::path& seed_path) {
  // Only opening and the size check run; the seed is closed when this returns.
  auto seed = open_seed(seed_path);
  if (!seed) return std::unexpected(seed.error());
  return {};
}

IoResult<void> copy_seed(const std::filesystem::path& seed_path, const std::filesystem::path& db_path) {
  return detail::copy_seed_with(seed_path, db_path, nullptr);
}

namespace detail {

IoResult<void> copy_seed_with(const std::filesystem::path& seed_path, const std::filesystem::path& db_path,
                              const PieceObserver& after_piece) {
  auto seed = open_seed(seed_path);
  if (!seed) return std::unexpected(seed.error());
  // The create is exclusive, so an existing database is never overwritten; its AlreadyExists error
  // is returned.
  auto database = os::create_new_for_write(db_path);
  if (!database) return std::unexpected(database.error());
  // From here on the new file stays, whatever happens: the next launch judges it.
  auto copied = copy_pieces(seed->file, *database, after_piece);
  if (!copied) return std::unexpected(copied.error());
  if (auto flushed = database->flush_to_disk(); !flushed) return flushed;
  // The size is compared after the flush. If the seed grew or shrank during the copy, the result
  // is InvalidData, and the copied file stays.
  if (*copied != seed->size) return io_error(IoErrorKind::InvalidData, std::string(kSeedChangedMessage));
  return {};
}

}  // namespace detail
}  // namespace vemtra::local_startup
