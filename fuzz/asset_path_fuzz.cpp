// Asset path resolution of the local origin: any request URL is answered from
// the table (the start page at worst), every key asked for is well formed,
// and nothing is served that the table does not hold.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "local_origin/local_origin.h"

namespace {

using vorlena::shell::Bytes;

const std::map<std::string, std::string, std::less<>>& table() {
  static const std::map<std::string, std::string, std::less<>> files = {
      {"/index.html", "<!DOCTYPE html><html>start</html>"},
      {"/a/index.html", "<html>a</html>"},
      {"/a/b.js", "let b;"},
      {"/logo.svg", "<svg/>"},
  };
  return files;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void check_key(std::string_view key) {
  check(key.starts_with('/'));
  check(key.find("//") == std::string_view::npos);
  check(key.find('\\') == std::string_view::npos);
  check(key == "/" || !key.ends_with('/'));
  check(key.find("/./") == std::string_view::npos && !key.ends_with("/."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_key(vorlena::shell::asset_key(input));

  const auto lookup = [](std::string_view key) -> std::optional<Bytes> {
    check_key(key);
    auto it = table().find(key);
    if (it == table().end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  };
  for (const std::string& url : {"desk://localhost" + std::string(input), std::string(input)}) {
    const auto response = vorlena::shell::serve_local_origin(url, "null", lookup);
    check(response.status == 200);
    check(response.headers.size() == 2);
    const std::string body(response.body.begin(), response.body.end());
    bool known = false;
    for (const auto& [key, text] : table()) known = known || text == body;
    check(known);
  }
  return 0;
}
