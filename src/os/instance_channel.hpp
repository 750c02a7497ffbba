// A local channel that one process of this user claims under a name and that
// later processes of the same user connect to: a Unix socket in the user's
// runtime folder (POSIX, one per user and runtime folder), a named pipe
// (Windows, one per logon session). The claim vanishes with its owner, so a
// crashed owner never blocks the next claim.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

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
  // interrupt() was called. Connections of other users are refused here.
  IoResult<std::optional<File>> accept();

  // Makes a waiting or later accept() return none; any thread may call it.
  void interrupt();

 private:
  std::unique_ptr<Impl> impl_;
};

// Claims the channel. None when another process of this user holds it.
IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name);

// Connects to the process that holds the channel. NotFound when nobody holds
// it (its owner may just have ended); PermissionDenied when the holder is
// not this user. POSIX streams get read and write time-outs of a few seconds.
IoResult<File> connect_instance_channel(std::string_view name);

}  // namespace vemtra::os
