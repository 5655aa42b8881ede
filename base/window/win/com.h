// Small COM helpers of the Windows window layer: an owning interface pointer
// and callback objects made from functions.
#ifndef BASE_WINDOW_WIN_COM_H_
#define BASE_WINDOW_WIN_COM_H_

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace base::window {

// Holds one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters; drops what it held.
  T** Receive() {
    *this = nullptr;
    return &p_;
  }
  // The same object as interface `U` (with id `iid`), or null.
  template <typename U>
  ComPtr<U> Query(const IID& iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.Receive()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc, freed here.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(p_); }
  LPWSTR* Receive() { return &p_; }
  std::wstring str() const { return p_ ? std::wstring(p_) : std::wstring(); }

 private:
  LPWSTR p_ = nullptr;
};

// A reference-counted object implementing `Interface` (one Invoke method and
// IUnknown) by calling a function.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // The object with one reference, for the caller to hand over and drop.
  static ComPtr<Interface> Make(const IID& iid, Function function) {
    return ComPtr<Interface>::Adopt(new Callback(iid, std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  Callback(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ~Callback() = default;

  IID iid_;
  Function function_;
  std::atomic<ULONG> refs_{1};
};

template <typename Interface>
ComPtr<Interface> MakeCallback(const IID& iid, typename Callback<Interface>::Function function) {
  return Callback<Interface>::Make(iid, std::move(function));
}

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_COM_H_
