// The shell's file drops inside Wine: in a host window whose inner window
// (standing for the engine's) has a drop target of its own, the shell's
// target takes its place and turns drag steps into drag events: the files in
// the order the drag lists them, positions in the host's client coordinates,
// the copy effect; a drag without files gives no event and no drop. Prints
// one line per event and per answer for test_file_drops.py.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drag_data.h"
#include "platform/win32/webview2/com.h"
#include "platform/win32/webview2/file_drop_target.h"

namespace {

using vorlena::engine::DragEvent;
using vorlena::platform::win32::ComObject;
using vorlena::platform::win32::ComRef;
using vorlena::platform::win32::FileDrops;
using wine_test::DragData;

// The engine's own drop target, which must never be reached.
class EngineTarget final : public ComObject<IDropTarget> {
 public:
  EngineTarget() : ComObject<IDropTarget>(IID_IDropTarget) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return reached(); }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return reached(); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return reached(); }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return reached(); }

 private:
  static HRESULT reached() {
    std::printf("engine target reached\n");
    return S_OK;
  }
};

const char* kind_name(DragEvent::Kind kind) {
  switch (kind) {
    case DragEvent::Kind::Enter: return "enter";
    case DragEvent::Kind::Over: return "over";
    case DragEvent::Kind::Drop: return "drop";
    case DragEvent::Kind::Leave: return "leave";
  }
  return "?";
}

POINTL screen_point(HWND host, LONG x, LONG y) {
  POINT point{x, y};
  ClientToScreen(host, &point);
  return POINTL{point.x, point.y};
}

}  // namespace

int wmain() {
  OleInitialize(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"DeskDropCheck";
  RegisterClassExW(&window_class);
  HWND parent = CreateWindowExW(0, L"DeskDropCheck", L"drop check", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  // The host sits away from the parent's corner, so client and screen
  // coordinates differ by more than the frame.
  HWND host = CreateWindowExW(0, L"DeskDropCheck", L"", WS_CHILD | WS_VISIBLE, 30, 40, 400, 300, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  HWND engine = CreateWindowExW(0, L"DeskDropCheck", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, host, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  auto engine_target = ComRef<IDropTarget>::adopt(new EngineTarget);
  std::printf("engine registered=%d\n", SUCCEEDED(RegisterDragDrop(engine, engine_target.get())) ? 1 : 0);

  {
    FileDrops drops(host, [](const DragEvent& event) {
      std::string paths;
      for (const auto& path : event.paths) paths += (paths.empty() ? "" : "|") + path;
      std::printf("event %s %.0f,%.0f %s\n", kind_name(event.kind), event.x, event.y, paths.c_str());
    });
    drops.take_over();

    // Where OLE keeps a window's registered target (what DoDragDrop reaches).
    auto* target = static_cast<IDropTarget*>(GetPropW(engine, L"OleDropTargetInterface"));
    std::printf("target replaced=%d\n", target && target != engine_target.get() ? 1 : 0);
    if (!target) return 1;

    auto files =
        ComRef<IDataObject>::adopt(new DragData({L"C:\\users\\Public\\first file.txt", L"Z:\\tmp\\zweite ä.txt"}));
    auto text = ComRef<IDataObject>::adopt(new DragData({}));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target->DragEnter(files.get(), MK_LBUTTON, screen_point(host, 10, 20), &effect);
    std::printf("answer enter %lu\n", effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragOver(MK_LBUTTON, screen_point(host, 30, 40), &effect);
    std::printf("answer over %lu\n", effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->Drop(files.get(), 0, screen_point(host, 50, 60), &effect);
    std::printf("answer drop %lu\n", effect);

    // Text only: refused at every step, and nothing announced.
    effect = DROPEFFECT_COPY;
    target->DragEnter(text.get(), MK_LBUTTON, screen_point(host, 5, 5), &effect);
    std::printf("answer text-enter %lu\n", effect);
    effect = DROPEFFECT_COPY;
    target->DragOver(MK_LBUTTON, screen_point(host, 6, 6), &effect);
    std::printf("answer text-over %lu\n", effect);
    target->DragLeave();

    // Files dragged in and out again without a drop.
    effect = DROPEFFECT_COPY;
    target->DragEnter(files.get(), MK_LBUTTON, screen_point(host, 1, 2), &effect);
    target->DragLeave();
  }
  std::printf("done\n");
  return 0;
}
