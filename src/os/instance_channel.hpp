// A local channel that one process of this user claims under a name and that
// later processes of the same user connect to: a Unix socket in a folder of
// this user's alone (POSIX, one per user and runtime folder), a named pipe
// that only this user may open, under a random name that only the logon
// session learns (Windows, one per user and logon session).
// Each side checks that the other runs as this user. The claim vanishes with
// its owner, so a crashed owner never blocks the next claim.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

// How long one read or one write on the channel waits for the other side,
// so that a peer that stays silent never holds up its partner for good.
inline constexpr std::chrono::seconds kInstanceTransferLimit{5};

// One connection over the channel, on either side.
class InstanceStream {
 public:
  struct Impl;
  explicit InstanceStream(std::unique_ptr<Impl> impl);
  ~InstanceStream();
  InstanceStream(const InstanceStream&) = delete;
  InstanceStream& operator=(const InstanceStream&) = delete;
  InstanceStream(InstanceStream&&) noexcept;
  InstanceStream& operator=(InstanceStream&&) noexcept;

  // One read; 0 means the other side closed. TimedOut when no byte came
  // within the limit; on the holder's side an error when it has to wait
  // while or after its listener is interrupted.
  IoResult<std::size_t> read_some(std::span<std::byte> out);
  // Every byte, each write waiting at most the limit; interrupted like a read.
  IoResult<void> write_all(std::span<const std::byte> bytes);

 private:
  std::unique_ptr<Impl> impl_;
};

// The side of a connection whose process a peer check looks at.
enum class InstancePeer { Holder, Client };

// Whether the process at the other end of `connection` (a socket or a pipe
// end) is positively found to run as this process's user; one that cannot be
// told is not. The system's answer, unless a test stands in for a peer of
// another user, which it cannot start (under Wine every process is the same
// user).
using InstancePeerCheck = std::function<bool(NativeHandle connection, InstancePeer peer)>;
bool peer_is_this_user(NativeHandle connection, InstancePeer peer);

class InstanceListener {
 public:
  struct Impl;
  explicit InstanceListener(std::unique_ptr<Impl> impl);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  InstanceListener(InstanceListener&&) noexcept;
  InstanceListener& operator=(InstanceListener&&) noexcept;

  // Waits for the next connection from a process of this user. None once
  // interrupt() was called. A connection whose client is not found to run as
  // this user is closed at once, unread, and the wait goes on. One whose
  // client has already closed its end may be dropped unread too: a client
  // whose bytes must be read keeps its end open until the holder replies.
  IoResult<std::optional<InstanceStream>> accept();

  // Makes a waiting or later accept() return none and ends every wait of a
  // transfer, under way or later, on the streams it handed out; any thread
  // may call it.
  void interrupt();

 private:
  std::unique_ptr<Impl> impl_;
};

// Claims the channel. None when another process of this user holds it.
// `check` vets each client that accept() meets.
IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name,
                                                                 InstancePeerCheck check = peer_is_this_user);

struct InstanceConnection {
  InstanceStream stream;
  std::uint32_t holder_pid = 0;  // the process that holds the channel, as the system tells it
};

// Connects to the process that holds the channel. NotFound when nobody holds
// it (its owner may just have ended); PermissionDenied, with nothing sent,
// when `check` does not find the holder to run as this user.
IoResult<InstanceConnection> connect_instance_channel(std::string_view name,
                                                      const InstancePeerCheck& check = peer_is_this_user);

}  // namespace vemtra::os
