// Kept files that a plain read would never finish or could not hold: huge
// sparse files, links to a device and FIFOs, each read by a launch whose
// address space may grow only a little. Every launch goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../kept_update_fixture.hpp"
#include "os/testing/address_space_limit.hpp"
#include "os/testing/fifo.hpp"

namespace vemtra::updater {
namespace {

using namespace vemtra::updater::testing;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

using MakeEntry = std::function<void(const std::filesystem::path&)>;

MakeEntry sparse(std::uintmax_t size) {
  return [size](const std::filesystem::path& path) { write_sparse_file(path, size); };
}

void link_to_device(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
}

void fifo(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  auto made = os::testing::make_fifo(path);
  ASSERT_TRUE(made) << made.error().text();
}

struct Case {
  const char* what;
  std::string_view file;
  MakeEntry make;
  std::uint64_t headroom;
  std::string line;  // empty: no line, and the folder stays as it was
};

// A good keep of a newer version with one of its files replaced, resumed in
// a child process under the address-space limit.
void expect_launch_goes_on(const Case& c) {
  SCOPED_TRACE(c.what);
  UpdateTestApp app;
  keep_newer(app);
  c.make(app.updates() / c.file);
  std::string output;
  {
    os::testing::StandardErrorCapture capture(stderr_file(app));
    auto started = os::testing::run_with_address_space_headroom(
        c.headroom, [&app] { return resume_kept_update(app.handle()); });
    output = capture.text();
    ASSERT_TRUE(started) << started.error().text() << "\n" << output;
    EXPECT_FALSE(*started);
  }
  if (c.line.empty()) {
    EXPECT_EQ(output, "");
    EXPECT_EQ(vemtra::testing::entries_of(app.updates()).size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(app.updates() / c.file)));
  } else {
    EXPECT_EQ(output, "[updater] kept update not installed: " + c.line + "\n");
    EXPECT_FALSE(std::filesystem::exists(app.updates()));
  }
  EXPECT_TRUE(copies_in(app.temp_dir()).empty());
  EXPECT_FALSE(std::filesystem::exists(app.record()));
}

TEST(KeptUpdateSpecialFiles, ALaunchGoesOnPastEveryKeptFileItCannotRead) {
  const Case cases[] = {
      {"a huge version text", kPendingVersion, sparse(8 * kGiB), kGiB, ""},
      {"a version that is a link to a device", kPendingVersion, link_to_device, kGiB, ""},
      {"a version that is a FIFO", kPendingVersion, fifo, kGiB, ""},
      {"a huge installer beside a newer version", kPendingInstaller, sparse(8 * kGiB), kGiB,
       "pending.exe is larger than 268435456 bytes"},
      {"an installer that is a link to a device", kPendingInstaller, link_to_device, kGiB,
       "pending.exe is not a regular file"},
      {"an installer that is a FIFO", kPendingInstaller, fifo, kGiB, "pending.exe is not a regular file"},
      {"a signature that is a link to a device", kPendingSignature, link_to_device, kGiB,
       "pending.sig is not a regular file"},
  };
  for (const auto& c : cases) expect_launch_goes_on(c);
}

TEST(KeptUpdateSpecialFiles, AnInstallerThatMemoryCannotHoldIsNotInstalled) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a process whose allocation fails instead of throwing";
#endif
  // Within the bound, but far past what the launch may still map.
  expect_launch_goes_on({"an installer of 200 MiB with 64 MiB to spare", kPendingInstaller, sparse(200 * kMiB),
                         64 * kMiB,
                         "pending.exe could not be read: there is not enough memory for its 209715200 bytes"});
}

}  // namespace
}  // namespace vemtra::updater
