#include "engine/engine_options.h"

namespace vorlena::shell {

Result<std::string> browser_arguments(const std::optional<std::string>& additional_browser_args,
                                      const std::optional<ProxyEndpoint>& proxy) {
  if (additional_browser_args) return *additional_browser_args;

  std::string arguments =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
      " --autoplay-policy=no-user-gesture-required";
  if (proxy) {
    std::optional<std::uint16_t> port = proxy->port;
    // An http URL leaves its default port out of the serialisation; socks5 has
    // no default, so a socks5 proxy must name its port.
    if (!port && proxy->scheme == "http") port = 80;
    if ((proxy->scheme != "http" && proxy->scheme != "socks5") || proxy->host.empty() || !port) {
      return Error{"Invalid proxy url"};
    }
    arguments += " --proxy-server=" + proxy->scheme + "://" + proxy->host + ":" + std::to_string(*port);
  }
  return arguments;
}

}  // namespace vorlena::shell
