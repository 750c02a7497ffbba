// A mutex over one value that remembers when a holder failed while holding
// it: an exception left the locked section, or the holder marked the lock
// before letting go. Later holders still get the value and see the mark;
// nothing clears it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vemtra {

template <typename T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Whether an earlier holder had failed when this lock was taken.
    bool was_poisoned() const { return was_poisoned_; }
    // For a holder that fails without an exception: poisons on release.
    void poison() { fails_ = true; }
    // Releases early; the destructor then does nothing.
    void unlock() {
      if (!lock_.owns_lock()) return;
      if (fails_ || std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
      lock_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          was_poisoned_(owner.poisoned_),
          exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    bool was_poisoned_;
    bool fails_ = false;
    int exceptions_at_lock_;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Blocks until the lock is free; a poisoned lock is taken all the same.
  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_{};
};

}  // namespace vemtra
