// WebView2's completion and event handlers are one-method COM interfaces;
// com_callback() makes one of them from a function, and ComPtr owns the
// references that the WebView2 calls hand out.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace vemtra::framework::detail {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  // For the out-parameter of a call that hands over a reference.
  Interface** put() {
    reset();
    return &pointer_;
  }
  // Keeps a reference of its own to an object that was only lent.
  static ComPtr borrow(Interface* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    if (pointer != nullptr) pointer->AddRef();
    return owned;
  }
  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// COM objects are deleted by their own Release, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, const IID& kIid, typename... Args>
class ComCallback final : public Interface {
 public:
  explicit ComCallback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, kIid) || IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  ~ComCallback() = default;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// The handler with a reference owned by the caller.
template <typename Interface, const IID& kIid, typename... Args, typename Body>
ComPtr<Interface> com_callback(Body body) {
  ComPtr<Interface> handler;
  *handler.put() = new ComCallback<Interface, kIid, Args...>(std::function<HRESULT(Args...)>(std::move(body)));
  return handler;
}

}  // namespace vemtra::framework::detail
