// Plain request and response records for the custom schemes: what the
// platform layer hands the core and what it writes back to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlena::shell {

using Bytes = std::vector<std::uint8_t>;

// Header fields in arrival order. Names compare ignoring ASCII case; values
// are raw bytes as the engine gave them (they may hold any byte).
class HeaderMap {
 public:
  using Field = std::pair<std::string, std::string>;

  HeaderMap() = default;
  HeaderMap(std::initializer_list<Field> fields) : fields_(fields) {}

  // The first field with this name, or nothing.
  std::optional<std::string_view> find(std::string_view name) const;
  // Replaces every field with this name by one field (appends when absent).
  void set(std::string name, std::string value);
  void append(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  bool operator==(const HeaderMap&) const = default;

 private:
  std::vector<Field> fields_;
};

// One request to a custom scheme, with the URL as the handler sees it
// (`ipc://localhost/...`, `desk://localhost/...`).
struct SchemeRequest {
  std::string method;
  std::string url;
  HeaderMap headers;
  Bytes body;
};

struct SchemeResponse {
  int status = 200;
  HeaderMap headers;
  Bytes body;
};

// ASCII case-insensitive comparison, as HTTP header names need it.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vorlena::shell
