// The fixed options the shell hands to the web engine when it creates an
// engine environment (WebView2 on Windows; WebKitGTK has no equivalent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlena::shell {

// The engine version the shell is built against, given to the loader so it
// picks a runtime at least this new.
inline constexpr std::string_view kTargetCompatibleBrowserVersion = "143.0.3650.58";

// The parts of a window's proxy URL the engine arguments need.
struct ProxyEndpoint {
  std::string scheme;                 // "http" or "socks5"; anything else is refused
  std::string host;                   // as serialised in the URL ("[::1]" for IPv6)
  std::optional<std::uint16_t> port;  // absent when the URL gives none
};

// The engine's command-line arguments for a web view: the window's own
// arguments when it gives any (nothing is added to them), else the shell's
// defaults plus media autoplay without a gesture and the proxy.
// Fails with "Invalid proxy url" for a proxy that is not http or socks5, or
// whose port cannot be told.
Result<std::string> browser_arguments(const std::optional<std::string>& additional_browser_args,
                                      const std::optional<ProxyEndpoint>& proxy);

}  // namespace vorlena::shell
