// The single-instance hand-over: a length-prefixed JSON message with the
// later launch's arguments and working folder over the OS layer's instance
// channel, answered by one byte once the running instance has queued it for
// its UI thread. Every read and write of the channel is bounded in time,
// and the clean-up's interrupt ends one under way, so no peer can keep the
// running instance from exiting.
#include "framework/single_instance.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

#include "framework/detail/app_core.hpp"
#include "os/command_line.hpp"
#include "os/foreground.hpp"
#include "os/instance_channel.hpp"
#include "os/path_text.hpp"

namespace vemtra::framework {
namespace {

// The cap on the announced length, 1 MiB, is checked before the receive buffer is allocated.
constexpr std::uint32_t kMaxMessageSize = 1 << 20;
constexpr std::byte kAccepted{1};
// A holder that is just starting, or vanishes between our claim and our
// connect, is retried after a short pause.
constexpr int kClaimAttempts = 10;
constexpr auto kClaimPause = std::chrono::milliseconds(50);

// Loops over short reads until the span is full. A read of zero bytes means the peer closed early
// and is reported as invalid data.
IoResult<void> read_exact(os::InstanceStream& stream, std::span<std::byte> out) {
  while (!out.empty()) {
    auto got = stream.read_some(out);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return io_error(IoErrorKind::InvalidData, "The other instance closed the connection.");
    out = out.subspan(*got);
  }
  return {};
}

IoResult<void> send_message(os::InstanceStream& stream, const std::string& text) {
  // The length is sent as four little-endian bytes. For example, 300 (0x12C) goes out as 2C 01 00
  // 00.
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::array<std::byte, 4> prefix{std::byte(size & 0xff), std::byte((size >> 8) & 0xff),
                                        std::byte((size >> 16) & 0xff), std::byte(size >> 24)};
  if (auto sent = stream.write_all(prefix); !sent) return sent;
  return stream.write_all(std::as_bytes(std::span(text)));
}

IoResult<std::string> receive_message(os::InstanceStream& stream) {
  std::array<std::byte, 4> prefix{};
  if (auto got = read_exact(stream, prefix); !got) return std::unexpected(got.error());
  std::uint32_t size = 0;
  // Rebuilds the length from the highest byte down. For 2C 01 00 00 the loop gives 0x0000012C =
  // 300.
  for (int i = 3; i >= 0; --i) size = (size << 8) | std::to_integer<std::uint32_t>(prefix[std::size_t(i)]);
  if (size > kMaxMessageSize) return io_error(IoErrorKind::InvalidData, "The hand-over message is too large.");
  std::string text(size, '\0');
  if (auto got = read_exact(stream, std::as_writable_bytes(std::span(text))); !got) {
    return std::unexpected(got.error());
  }
  return text;
}

struct Launch {
  std::vector<std::string> arguments;
  std::string working_folder;
};

std::string encode_launch() {
  std::error_code error;
  // The non-throwing overload is used, so an unreadable working folder becomes an empty "cwd"
  // string instead of an exception.
  const auto folder = std::filesystem::current_path(error);
  nlohmann::json message = {{"args", os::command_line_arguments()},
                            {"cwd", error ? std::string() : os::display_path(folder)}};
  return message.dump();
}

std::optional<Launch> decode_launch(const std::string& text) {
  // Parsing without exceptions gives a discarded value on malformed text, which fails is_object,
  // so any bad text yields nullopt.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
      !message.contains("cwd") || !message["cwd"].is_string()) {
    return std::nullopt;
  }
  Launch launch;
  for (const auto& argument : message["args"]) {
    // A single argument that is not a string rejects the whole message.
    if (!argument.is_string()) return std::nullopt;
    launch.arguments.push_back(argument.get<std::string>());
  }
  launch.working_folder = message["cwd"].get<std::string>();
  return launch;
}

IoResult<void> hand_over(std::string_view key) {
  auto connection = os::connect_instance_channel(key);
  if (!connection) return std::unexpected(connection.error());
  // Before the message: the running instance focuses its window as soon as it has it.
  os::allow_foreground_for(connection->holder_pid);
  if (auto sent = send_message(connection->stream, encode_launch()); !sent) return sent;
  std::array<std::byte, 1> answer{};
  // The one answer byte comes only after the running instance has queued the launch. Any value
  // other than kAccepted counts as a refusal.
  if (auto got = read_exact(connection->stream, answer); !got) return got;
  if (answer[0] != kAccepted) return io_error(IoErrorKind::InvalidData, "The running instance refused the launch.");
  return {};
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override { on_cleanup(); }

  std::string_view name() const override { return "single-instance"; }

  FrameworkResult<void> initialize(const ApplicationHandle& app) override {
    const std::string& key = app.context().identifier;
    // Each attempt either claims the channel, making this the running instance, or hands the
    // launch to the holder. Only a NotFound hand-over error leads to another try, 50 ms later, up
    // to 10 attempts in all.
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
      auto claimed = os::claim_instance_channel(key);
      if (!claimed) return framework_error("The single-instance check failed: " + claimed.error().text());
      if (*claimed) {
        listener_.emplace(std::move(**claimed));
        // listener_ is set before the thread starts, because serve() reads it.
        listener_thread_ = std::thread([this, app] { serve(app); });
        return {};
      }
      auto handed = hand_over(key);
      if (handed) {
        // A launch that was handed over ends this process with exit code 0, after the pre-exit
        // clean-up.
        app.cleanup_before_exit();
        exit_process(0);
      }
      if (handed.error().kind() != IoErrorKind::NotFound) {
        return framework_error("Another instance of the application is running but did not take over this launch: " +
                               handed.error().text());
      }
      std::this_thread::sleep_for(kClaimPause);
    }
    return framework_error("The single-instance check failed: the running instance kept disappearing.");
  }

  void on_cleanup() override {
    // This also runs from the destructor. After the first call listener_ is empty, so a second
    // call does nothing.
    if (!listener_) return;
    // The interrupt ends an accept or a read that is under way, so the join below cannot wait on a
    // silent peer.
    listener_->interrupt();
    if (listener_thread_.joinable()) listener_thread_.join();
    listener_.reset();
  }

 private:
  void serve(const ApplicationHandle& app) {
    for (;;) {
      auto connection = listener_->accept();
      // Either a failed accept or an empty result ends the listener thread.
      if (!connection || !*connection) return;
      // Connections are served one at a time, each to completion, on this thread.
      receive(app, **connection);
    }
  }

  void receive(const ApplicationHandle& app, os::InstanceStream& stream) {
    auto text = receive_message(stream);
    // A broken or malformed message gets no answer, so the sender's read of the answer byte fails.
    if (!text) return;
    auto launch = decode_launch(*text);
    if (!launch) return;
    // The callback is copied into the job and runs on the UI thread, with the arguments and
    // working folder moved into it.
    auto queued = app.core()->post([app, callback = callback_, launch = std::move(*launch)]() mutable {
      if (callback) callback(app, std::move(launch.arguments), std::move(launch.working_folder));
    });
    // The accept byte is sent only when the UI queue took the job. A closed queue leaves the
    // sender without an answer, and a failed write is ignored.
    if (queued) (void)stream.write_all(std::as_bytes(std::span(&kAccepted, 1)));
  }

  SingleInstanceCallback callback_;
  std::optional<os::InstanceListener> listener_;
  std::thread listener_thread_;
};

}  // namespace

// The factory only constructs the plugin; the channel is claimed later, in initialize().
std::unique_ptr<Plugin> single_instance_plugin(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace vemtra::framework
