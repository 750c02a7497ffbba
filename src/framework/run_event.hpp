// The events the framework's run loop hands to the plugins and then to the
// application's run-event callback.
#pragma once

#include <optional>

namespace vemtra::framework {

class RunEvent {
 public:
  enum class Kind {
    // The event loop has stopped; the process ends after the pre-exit clean-up.
    Exit,
    // The application is about to exit: asked for in code (with a code) or
    // because its last window closed (without one). It can be prevented.
    ExitRequested,
    // The event loop runs and the setup hook has returned.
    Ready,
  };

  static RunEvent ready() { return RunEvent(Kind::Ready, std::nullopt); }
  static RunEvent exit_requested(std::optional<int> code) { return RunEvent(Kind::ExitRequested, code); }
  static RunEvent exit() { return RunEvent(Kind::Exit, std::nullopt); }

  Kind kind() const { return kind_; }
  // The code the exit was asked for with; only an exit request carries one.
  std::optional<int> exit_code() const { return code_; }

  // Keeps the application running; only an exit request can be prevented.
  void prevent_exit() {
    if (kind_ == Kind::ExitRequested) prevented_ = true;
  }
  bool exit_prevented() const { return prevented_; }

 private:
  RunEvent(Kind kind, std::optional<int> code) : kind_(kind), code_(code) {}

  Kind kind_;
  std::optional<int> code_;
  bool prevented_ = false;
};

}  // namespace vemtra::framework
