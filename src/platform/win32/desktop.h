// What the shell asks of the Windows desktop around its windows: DPI
// awareness and scale, the light or dark theme, and icons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/window_state.h"
#include "engine/engine.h"

namespace vorlena::platform::win32 {

// Makes the process per-monitor DPI aware with the best call the system has:
// SetProcessDpiAwarenessContext (V2, else V1), else SetProcessDpiAwareness,
// else SetProcessDPIAware. Each is looked up at run time. Once per process,
// before any window.
void enable_per_monitor_dpi_awareness();

// The DPI of the primary display (96 = scale 1).
UINT primary_display_dpi();

// The DPI of `monitor`; the primary display's when the system cannot tell.
UINT monitor_dpi(HMONITOR monitor);

// The work areas of the connected monitors in physical pixels, each with its
// current scale.
std::vector<app::MonitorArea> monitor_work_areas();

// The DPI of the display a window is on.
UINT window_dpi(HWND window);

// The outer size of a window whose client area is `client` pixels, for the
// given styles and DPI.
SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

// The system's app mode: dark when HKCU's AppsUseLightTheme is 0, light
// otherwise; light whenever high contrast is on.
engine::Theme system_theme();

// Colours the title bar through the DWM's immersive dark-mode attribute (19
// before Windows 10 build 18986, 20 from then on; left alone before dark
// mode existed).
void apply_title_bar_theme(HWND window, engine::Theme theme);

// A 32-bit icon from a straight-alpha RGBA image (top row first); null when
// the image does not match its size.
HICON icon_from_rgba(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace vorlena::platform::win32
