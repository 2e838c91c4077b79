// Plain request and response records for the custom schemes: what the
// platform layer hands the core and what it writes back to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlena::engine {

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
  void reserve(std::size_t fields) { fields_.reserve(fields); }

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

// A response body: bytes, or text kept in the string it came in. A command's
// JSON reply becomes a body without a copy, and the platform layer hands
// either form to the engine as it is, so a large reply is never copied on the
// way out.
class ResponseBody {
 public:
  ResponseBody() = default;
  ResponseBody(Bytes bytes) : storage_(std::move(bytes)) {}
  ResponseBody(std::string text) : storage_(std::move(text)) {}

  const std::uint8_t* data() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  // The same bytes, whichever form holds them.
  bool operator==(const ResponseBody& other) const;

 private:
  std::variant<Bytes, std::string> storage_;
};

struct SchemeResponse {
  int status = 200;
  HeaderMap headers;
  ResponseBody body;
};

// ASCII case-insensitive comparison, as HTTP header names need it.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vorlena::engine
