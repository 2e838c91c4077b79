// Plain request and response records for the custom schemes: what the
// platform layer hands the core and what it writes back to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlena::engine {

using Bytes = std::vector<std::uint8_t>;

// Header fields in arrival order. Names compare ignoring ASCII case; values
// are raw bytes as the engine gave them (they may hold any byte). Every name
// and value is kept in one buffer, each followed by a NUL (so a value's view
// can be handed to a C API as it is), and a request's ten or so fields cost
// two allocations instead of one or two per field.
class HeaderMap {
 public:
  using Field = std::pair<std::string_view, std::string_view>;

  // The fields in order, each as views into the map (valid until the map
  // changes or goes).
  class Fields {
   public:
    class iterator {
     public:
      using value_type = Field;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const HeaderMap* map, std::size_t index) : map_(map), index_(index) {}
      Field operator*() const { return map_->field(index_); }
      iterator& operator++() {
        ++index_;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++index_;
        return before;
      }
      bool operator==(const iterator& other) const { return index_ == other.index_; }

     private:
      const HeaderMap* map_ = nullptr;
      std::size_t index_ = 0;
    };
    explicit Fields(const HeaderMap& map) : map_(&map) {}
    iterator begin() const { return {map_, 0}; }
    iterator end() const { return {map_, map_->size()}; }

   private:
    const HeaderMap* map_;
  };

  HeaderMap() = default;
  HeaderMap(std::initializer_list<Field> fields);

  // The first field with this name, or nothing.
  std::optional<std::string_view> find(std::string_view name) const;
  // Replaces every field with this name by one field (appends when absent).
  void set(std::string_view name, std::string_view value);
  void append(std::string_view name, std::string_view value);
  // Room for this many fields and this many bytes of names and values.
  void reserve(std::size_t fields, std::size_t text_bytes = 0);

  Fields fields() const { return Fields(*this); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // The same fields in the same order.
  bool operator==(const HeaderMap& other) const;

 private:
  struct Entry {
    std::size_t name_at, name_size, value_at, value_size;
  };
  Field field(std::size_t index) const {
    const Entry& e = entries_[index];
    return {std::string_view(text_.data() + e.name_at, e.name_size),
            std::string_view(text_.data() + e.value_at, e.value_size)};
  }

  // The names and values: bytes that stay where they are when the map moves,
  // grown without being zero-filled first.
  class Text {
   public:
    Text() = default;
    Text(const Text& other);
    Text& operator=(const Text& other);
    Text(Text&& other) noexcept
        : bytes_(std::move(other.bytes_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Text& operator=(Text&& other) noexcept;

    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    void reserve(std::size_t capacity);
    // Room for `count` more bytes at the end (growing by doubling); the new
    // bytes' place, to be written.
    char* grow(std::size_t count);

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };
  Text text_;
  std::vector<Entry> entries_;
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
