// POSIX: a pthread with its stack size set in the attributes, joined at once.
#include "os/thread.hpp"

#include <pthread.h>

#include <memory>
#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kNameLimit = 15;

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* run_thread(void* data) {
  auto* start = static_cast<ThreadStart*>(data);
  (void)pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

IoResult<void> run_on_sized_thread(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  ThreadStart start{std::string(name.substr(0, kNameLimit)), std::move(body)};
  pthread_attr_t attributes;
  if (const int failed = pthread_attr_init(&attributes); failed != 0) {
    return std::unexpected(error_from_code(failed));
  }
  int failed = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (failed == 0) failed = pthread_create(&thread, &attributes, run_thread, &start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) return std::unexpected(error_from_code(failed));
  (void)pthread_join(thread, nullptr);
  return {};
}

}  // namespace vemtra::os
