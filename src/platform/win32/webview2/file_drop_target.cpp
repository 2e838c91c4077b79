#include "platform/win32/webview2/file_drop_target.h"

#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "platform/win32/os/text.h"

namespace vorlena::platform::win32 {
namespace {

class FileDropTarget final : public ComObject<IDropTarget> {
 public:
  FileDropTarget(HWND host, std::function<void(const engine::DragEvent&)> announce)
      : ComObject<IDropTarget>(IID_IDropTarget), host_(host), announce_(std::move(announce)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    std::vector<std::string> paths = dropped_file_paths(data);
    active_ = !paths.empty();
    // A drag without files is not ours to take, and nothing may be dropped.
    if (!active_) return refuse(effect);
    announce(engine::DragEvent::Kind::Enter, std::move(paths), point);
    return accept(effect);
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (!active_) return refuse(effect);
    announce(engine::DragEvent::Kind::Over, {}, point);
    return accept(effect);
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (active_) announce(engine::DragEvent::Kind::Leave, {}, {});
    active_ = false;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    const bool was_active = std::exchange(active_, false);
    std::vector<std::string> paths = dropped_file_paths(data);
    if (!was_active || paths.empty()) return refuse(effect);
    announce(engine::DragEvent::Kind::Drop, std::move(paths), point);
    return accept(effect);
  }

 private:
  static HRESULT accept(DWORD* effect) {
    if (effect) *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  static HRESULT refuse(DWORD* effect) {
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }

  void announce(engine::DragEvent::Kind kind, std::vector<std::string> paths, POINTL screen) {
    POINT client{screen.x, screen.y};
    if (kind != engine::DragEvent::Kind::Leave)
      ScreenToClient(host_, &client);
    else
      client = {};
    if (announce_) announce_(engine::DragEvent{kind, std::move(paths), double(client.x), double(client.y)});
  }

  HWND host_;
  std::function<void(const engine::DragEvent&)> announce_;
  bool active_ = false;
};

BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<std::string> dropped_file_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
      if (path.empty()) continue;
      DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
      paths.push_back(to_utf8(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

FileDrops::FileDrops(HWND host, std::function<void(const engine::DragEvent&)> announce)
    : host_(host), target_(ComRef<IDropTarget>::adopt(new FileDropTarget(host, std::move(announce)))) {
  // Drop targets need OLE on this thread (the engine's apartment is already
  // single-threaded, which OLE keeps).
  ole_ = SUCCEEDED(OleInitialize(nullptr));
}

FileDrops::~FileDrops() {
  for (HWND window : windows_) {
    if (IsWindow(window)) RevokeDragDrop(window);
  }
  target_.reset();
  if (ole_) OleUninitialize();
}

// Engine workaround (WebView2 SDK 1.0.3719.77, runtime target 143.0.3650.58,
// 2026-12): the engine has no setting that hands dropped files to the host.
// Its windows inside the host register drop targets of their own, which give
// the files to the page or open them; turning external drops off refuses
// them altogether. The shell revokes those targets and registers its own on
// the same windows, which relies on the engine's windows being children of
// the host. Check again with each runtime update (a visually hosted engine
// has no such windows); remove when the engine can hand drops to the host.
bool FileDrops::take_over() {
  std::vector<HWND> inside;
  EnumChildWindows(host_, &collect_window, reinterpret_cast<LPARAM>(&inside));
  bool all = true;
  for (HWND window : inside) {
    if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) continue;
    RevokeDragDrop(window);
    if (SUCCEEDED(RegisterDragDrop(window, target_.get()))) {
      windows_.push_back(window);
    } else {
      all = false;
    }
  }
  return all;
}

}  // namespace vorlena::platform::win32
