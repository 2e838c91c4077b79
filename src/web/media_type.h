// Media types (MIME types) as browsers parse them: "type/subtype" followed by
// ";name=value" parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlena::shell {

class MediaType {
 public:
  using Parameter = std::pair<std::string, std::string>;

  // Parses a header value byte by byte (bytes 0x80 to 0xFF stand for the code
  // points U+0080 to U+00FF); nothing when it is not a valid media type.
  static std::optional<MediaType> parse(std::string_view input);

  const std::string& type() const { return type_; }        // lower case
  const std::string& subtype() const { return subtype_; }  // lower case
  std::string essence() const { return type_ + '/' + subtype_; }
  // Parameters in order of first appearance; names are lower case and unique.
  const std::vector<Parameter>& parameters() const { return parameters_; }
  bool has_parameters() const { return !parameters_.empty(); }
  std::optional<std::string_view> parameter(std::string_view name) const;  // name in lower case
  // The canonical text: essence plus ";name=value" for each parameter, the
  // value quoted when it is empty or holds anything but token characters.
  std::string serialize() const;

 private:
  std::string type_, subtype_;
  std::vector<Parameter> parameters_;
};

}  // namespace vorlena::shell
