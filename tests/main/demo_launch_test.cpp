// The launch end to end with real Node.js and the demo installation: seed,
// migration, launch, the readiness proof, and the entry page over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "local_startup/database_migration.hpp"
#include "local_startup/seed_copy.hpp"
#include "main/local_server_launch.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "os/tcp.hpp"
#include "os/tcp_listener.hpp"
#include "support/uuid.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lays out the demo installation in `install_dir` with this machine's Node.js.
IoResult<int> lay_out_demo(const fs::path& install_dir) {
  os::ProcessOptions options;
  options.program = VEMTRA_BASH;
  // Bash sources the demo script, passed as $0, and calls its layout function with the install
  // folder and the Node.js path as $1 and $2. The result is the shell's exit status.
  options.arguments = {"-c", ". \"$0\" && vemtra_lay_out_demo \"$1\" \"$2\"", VEMTRA_DEMO_SCRIPT,
                       install_dir.native(), VEMTRA_NODE};
  auto spawned = os::spawn_process(options);
  if (!spawned) return std::unexpected(spawned.error());
  return spawned->process.wait();
}

// GET over a fresh connection until the server closes it.
IoResult<std::string> fetch(std::uint16_t port, const std::string& target) {
  // Connecting within 5 s and reading with a 10 s timeout makes a hung server fail the test
  // instead of blocking it.
  auto connection = os::connect_loopback(port, 5s);
  if (!connection) return std::unexpected(connection.error());
  if (auto set = connection->set_read_timeout(10s); !set) return std::unexpected(set.error());
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (auto written = connection->write_all(request); !written) return std::unexpected(written.error());
  std::string response;
  char chunk[4096];
  for (;;) {
    auto got = connection->read_some(std::as_writable_bytes(std::span(chunk)));
    if (!got) return std::unexpected(got.error());
    // A read of 0 bytes means the server closed the connection, so the full response is returned.
    if (*got == 0) return response;
    response.append(chunk, *got);
  }
}

TEST(DemoLaunch, ServesTheDemosEntryPageOnceReady) {
  testing::TempFolder root;
  const fs::path install_dir = root / "install";
  const fs::path server_dir = install_dir / "desktop-server";
  const fs::path node_path = install_dir / "runtime" / "node";
  const fs::path seed_path = install_dir / "desktop-seed.db";
  const fs::path data_dir = root / "data";
  const fs::path db_path = data_dir / "vemtra.db";
  ASSERT_EQ(lay_out_demo(install_dir).value_or(-1), 0);
  fs::create_directories(data_dir);

  // The database is first a copy of the seed and is then migrated. The migration returns the
  // demo's entry path.
  ASSERT_TRUE(local_startup::copy_seed(seed_path, db_path).has_value());
  auto entry = run_database_migration(node_path, server_dir, db_path, seed_path, data_dir, true);
  ASSERT_TRUE(entry.has_value()) << entry.error().text();
  EXPECT_EQ(*entry, "/business");

  // Port 0 lets the system pick a free port, and the listener itself is handed to the launch along
  // with its number.
  auto reservation = os::listen_on_loopback(0);
  ASSERT_TRUE(reservation.has_value());
  const std::uint16_t port = reservation->local_port().value_or(0);
  const auto nonce = new_uuid_v4_text();
  ASSERT_TRUE(nonce.has_value());
  auto launched = launch_local_server(data_dir, data_dir, server_dir, node_path, db_path, std::move(*reservation),
                                      port, "ZGVtby1hdXRoLXNlY3JldA", "8d4e3f0a-1b2c-4d5e-9f60-718293a4b5c6", *nonce,
                                      *entry, std::string("https://sync.vemtra.example"), "com.vemtra.desktop.demo");
  // On failure the server's log from the data folder is printed as well.
  ASSERT_TRUE(launched.has_value()) << launched.error().text() << "\n"
                                    << testing::read_file(data_dir / kServerLogName);
  EXPECT_EQ(url::serialize_url(launched->main_url), "http://127.0.0.1:" + std::to_string(port) + "/business");

  auto page = fetch(port, url::serialize_path(launched->main_url));
  ASSERT_TRUE(page.has_value()) << page.error().text();
  EXPECT_TRUE(page->starts_with("HTTP/1.1 200 ")) << *page;
  // The page must contain the demo's own content, not just any 200 response.
  EXPECT_NE(page->find("Harbour Lane Bakery"), std::string::npos) << *page;

  // The pid is taken before the move, because destroying the LaunchedServer at the end of the
  // inner block must stop the child process.
  const auto pid = static_cast<std::uint32_t>(launched->child.process().pid());
  { const LaunchedServer stopped = std::move(*launched); }
  EXPECT_FALSE(os::is_process_running(pid));
}

}  // namespace
}  // namespace vemtra
