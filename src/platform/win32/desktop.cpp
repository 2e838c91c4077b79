#include "platform/win32/desktop.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstring>
#include <vector>

namespace vorlena::platform::win32 {
namespace {

template <class Function>
Function lookup(const wchar_t* module_name, const char* name) {
  HMODULE module = GetModuleHandleW(module_name);
  if (!module) module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The real build number: GetVersionExW reports what the manifest claims
// support for, and ours claims nothing.
DWORD windows_build() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  static const DWORD build = [] {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    auto rtl_get_version = lookup<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    if (!rtl_get_version || rtl_get_version(&info) != 0 || info.dwMajorVersion < 10) return DWORD{0};
    return info.dwBuildNumber;
  }();
  return build;
}

constexpr DWORD kFirstBuildWithDarkMode = 17763;      // Windows 10 1809
constexpr DWORD kFirstBuildWithAttribute20 = 18986;   // before it the attribute was 19
constexpr DWORD kImmersiveDarkModeAttribute = 20;     // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kImmersiveDarkModeAttributeOld = 19;  // its number before build 18986

bool high_contrast_on() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// The system's own answer when the registry value cannot be read: uxtheme's
// ShouldSystemUseDarkMode, exported by ordinal 138 only, from build 17763 on.
bool system_prefers_dark() {
  if (windows_build() < kFirstBuildWithDarkMode) return false;
  HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!uxtheme) return false;
  using ShouldSystemUseDarkModeFunction = BOOLEAN(WINAPI*)();
  auto should_use_dark = reinterpret_cast<ShouldSystemUseDarkModeFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(138))));
  return should_use_dark && should_use_dark();
}

// GetDpiForMonitor (shcore, Windows 8.1 on); 0 when it is missing or fails.
UINT effective_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  if (auto get_dpi = lookup<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return x;
  }
  return 0;
}

}  // namespace

UINT monitor_dpi(HMONITOR monitor) {
  if (UINT dpi = effective_dpi(monitor)) return dpi;
  return primary_display_dpi();
}

std::vector<app::MonitorArea> monitor_work_areas() {
  std::vector<app::MonitorArea> areas;
  EnumDisplayMonitors(
      nullptr, nullptr,
      +[](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        const RECT& work = info.rcWork;
        if (work.right <= work.left || work.bottom <= work.top) return TRUE;
        reinterpret_cast<std::vector<app::MonitorArea>*>(data)->push_back(
            {work.left, work.top, static_cast<std::uint32_t>(work.right - work.left),
             static_cast<std::uint32_t>(work.bottom - work.top),
             static_cast<double>(monitor_dpi(monitor)) / USER_DEFAULT_SCREEN_DPI});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  return areas;
}

void enable_per_monitor_dpi_awareness() {
  using SetContextFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetAwarenessFunction = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
  using SetAwareFunction = BOOL(WINAPI*)();

  if (auto set_context = lookup<SetContextFunction>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // Wine 8 refuses V2 (error 87) and takes V1.
    if (!set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
  } else if (auto set_awareness = lookup<SetAwarenessFunction>(L"shcore.dll", "SetProcessDpiAwareness")) {
    set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
  } else if (auto set_aware = lookup<SetAwareFunction>(L"user32.dll", "SetProcessDPIAware")) {
    set_aware();
  }
}

UINT primary_display_dpi() {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (UINT dpi = effective_dpi(primary)) return dpi;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT window_dpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  if (auto get_dpi = lookup<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow")) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  return primary_display_dpi();
}

SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  RECT rect{0, 0, client.cx, client.cy};
  auto adjust_for_dpi = lookup<AdjustForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

engine::Theme system_theme() {
  if (high_contrast_on()) return engine::Theme::Light;
  DWORD light = 1;
  DWORD size = sizeof light;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return system_prefers_dark() ? engine::Theme::Dark : engine::Theme::Light;
  return light == 0 ? engine::Theme::Dark : engine::Theme::Light;
}

void apply_title_bar_theme(HWND window, engine::Theme theme) {
  DWORD build = windows_build();
  if (build < kFirstBuildWithDarkMode) return;
  BOOL dark = theme == engine::Theme::Dark;
  DWORD attribute = build >= kFirstBuildWithAttribute20 ? kImmersiveDarkModeAttribute : kImmersiveDarkModeAttributeOld;
  DwmSetWindowAttribute(window, attribute, &dark, sizeof dark);
}

HICON icon_from_rgba(std::span<const std::uint8_t> rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return nullptr;

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top row first, as the image is stored
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* pixels = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &pixels, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(pixels);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    bgra[i + 0] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i + 0];
    bgra[i + 3] = rgba[i + 3];
  }
  // With an alpha channel the mask is ignored, but an icon needs one.
  std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((width + 15) / 16 * 2) * height, 0);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, mask_bits.data());

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace vorlena::platform::win32
