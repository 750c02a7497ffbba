// Typed managed state: one value per type, registered once before the
// application is built and looked up through the application afterwards.
// Registering a type twice, or demanding one never registered, is a
// programming error that stops the program with a message naming the type.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "framework/type_name.hpp"

namespace vemtra::framework {

class StateRegistry {
 public:
  // Constructs the value in place, so that types holding a mutex can be managed.
  template <typename T, typename... Args>
  void manage(Args&&... args) {
    insert(key<T>(), type_name<T>(), std::make_shared<T>(std::forward<Args>(args)...));
  }

  template <typename T>
  T& get() const {
    void* value = find(key<T>());
    if (value == nullptr) abort_unmanaged(type_name<T>());
    return *static_cast<T*>(value);
  }

  // Null when the type was never registered.
  template <typename T>
  T* try_get() const {
    return static_cast<T*>(find(key<T>()));
  }

 private:
  using Key = const void*;

  template <typename T>
  static Key key() {
    static const char tag = 0;
    return &tag;
  }

  void insert(Key key, std::string_view name, std::shared_ptr<void> value);
  void* find(Key key) const;
  [[noreturn]] static void abort_unmanaged(std::string_view name);

  std::unordered_map<Key, std::shared_ptr<void>> values_;
};

}  // namespace vemtra::framework
