// What a drag source offers, for the drop tests: the given files as CF_HDROP,
// or, with none, only some text (CF_UNICODETEXT).
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/webview2/com.h"

namespace wine_test {

class DragData final : public vorlena::platform::win32::ComObject<IDataObject> {
 public:
  explicit DragData(std::vector<std::wstring> files)
      : ComObject<IDataObject>(IID_IDataObject), files_(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring text;
    if (offers_files()) {
      for (const auto& file : files_) text += file + L'\0';
    } else {
      text = L"some dragged text";
    }
    text += L'\0';
    const SIZE_T header = offers_files() ? sizeof(DROPFILES) : 0;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header + text.size() * sizeof(wchar_t));
    auto* bytes = static_cast<BYTE*>(GlobalLock(memory));
    if (offers_files()) {
      auto* drop = reinterpret_cast<DROPFILES*>(bytes);
      drop->pFiles = sizeof(DROPFILES);
      drop->fWide = TRUE;
    }
    std::memcpy(bytes + header, text.data(), text.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    *medium = STGMEDIUM{};
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format || format->cfFormat != offered() || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format{offered(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &format, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  bool offers_files() const { return !files_.empty(); }
  CLIPFORMAT offered() const { return static_cast<CLIPFORMAT>(offers_files() ? CF_HDROP : CF_UNICODETEXT); }

  std::vector<std::wstring> files_;
};

}  // namespace wine_test
