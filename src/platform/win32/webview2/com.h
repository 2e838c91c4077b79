// Small COM helpers for the WebView2 adapter: an owning interface pointer and
// completion/event handler objects made from lambdas. mingw-w64 has no WRL,
// and its __uuidof does not know the SDK's interfaces, so every query names
// the SDK's IID constant.
#pragma once

#include <windows.h>

#include <atomic>
#include <utility>

namespace vorlena::platform::win32 {

// Holds one reference to a COM interface.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  // Adopts a reference the caller already owns.
  static ComRef adopt(T* raw) {
    ComRef ref;
    ref.raw_ = raw;
    return ref;
  }
  // Takes a reference of its own.
  static ComRef share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComRef(const ComRef& other) : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (T* raw = std::exchange(raw_, nullptr)) raw->Release();
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &raw_;
  }

  // The same object's interface `U`, or null when it does not offer it.
  template <class U>
  ComRef<U> query(REFIID iid) const {
    ComRef<U> other;
    if (raw_) raw_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* raw_ = nullptr;
};

// Reference counting and IUnknown for an object that implements `Interface`
// (identified by `iid`) alone. COM interfaces have no virtual destructor by
// design: an object deletes itself in Release, through its own destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(REFIID iid) : iid_(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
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

 private:
  const IID iid_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

template <class Method>
struct InvokeArguments;
template <class Class, class First, class Second>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Class::*)(First, Second)> {
  using first = First;
  using second = Second;
};

// A handler object of the SDK (every one has Invoke with two arguments:
// sender and event arguments, or result code and result) that calls `F`.
template <class Interface, class F>
class Callback final : public ComObject<Interface> {
  using Arguments = InvokeArguments<decltype(&Interface::Invoke)>;

 public:
  Callback(REFIID iid, F function) : ComObject<Interface>(iid), function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(typename Arguments::first a, typename Arguments::second b) override {
    return function_(a, b);
  }

 private:
  F function_;
};

template <class Interface, class F>
ComRef<Interface> make_callback(REFIID iid, F function) {
  return ComRef<Interface>::adopt(new Callback<Interface, F>(iid, std::move(function)));
}

// A string the callee allocated with the COM allocator.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() { return &text_; }
  const wchar_t* get() const { return text_ ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace vorlena::platform::win32
