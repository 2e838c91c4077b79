// Reference counting and QueryInterface for the stand-in's objects: each one
// implements one chain of the SDK's interfaces (through a generated stub
// class) and answers for the interfaces of that chain, except those the
// script says the runtime lacks.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <vector>

#include "record.h"
#include "webview2_stubs.h"

namespace standin {

struct InterfaceName {
  const char* name;
  const IID* iid;
};

std::string guid_text(REFIID iid);

template <class Stub>
class Object : public Stub {
 public:
  explicit Object(std::initializer_list<InterfaceName> chain) : chain_(chain) {}
  virtual ~Object() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      this->AddRef();
      return S_OK;
    }
    for (const InterfaceName& offered : chain_) {
      if (!IsEqualIID(iid, *offered.iid)) continue;
      if (script().lacking.count(offered.name)) {
        record_event("interface refused", {{"interface", json_string(std::string(offered.name))}});
        return E_NOINTERFACE;
      }
      *out = static_cast<Stub*>(this);
      this->AddRef();
      return S_OK;
    }
    record_event("interface not offered", {{"iid", json_string(guid_text(iid))}});
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<InterfaceName> chain_;
  std::atomic<ULONG> references_{1};
};

// Holds one reference to a COM object.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  static Ref share(T* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& other) {
    if (other.p_) other.p_->AddRef();
    if (p_) p_->Release();
    p_ = other.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands a new reference out through an out parameter.
  T* add_ref() const {
    if (p_) p_->AddRef();
    return p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace standin
