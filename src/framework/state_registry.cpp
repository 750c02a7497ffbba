// Managed state storage and its two aborting failures.
#include "framework/state_registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vemtra::framework {
namespace {

// Flushes stderr before aborting because abort does not flush C streams, so the message naming the
// type still reaches the console.
[[noreturn]] void abort_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// emplace leaves an existing entry untouched and reports false, so a second registration never
// replaces the first value; the program stops instead.
void StateRegistry::insert(Key key, std::string_view name, std::shared_ptr<void> value) {
  if (!values_.emplace(key, std::move(value)).second) {
    abort_with("state for type `" + std::string(name) + "` is already managed");
  }
}

void* StateRegistry::find(Key key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? nullptr : found->second.get();
}

void StateRegistry::abort_unmanaged(std::string_view name) {
  abort_with("state not managed for type `" + std::string(name) + "`; register it with manage() before use");
}

}  // namespace vemtra::framework
