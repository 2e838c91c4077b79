// One page call after parsing and the key check, and what a command answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/handles.h"
#include "engine/scheme_records.h"
#include "web/url.h"

namespace vorlena::bridge {

// The arguments of a call: a JSON value, or raw bytes.
using InvocationBody = std::variant<nlohmann::json, engine::Bytes>;

struct InvocationRequest {
  std::string command;         // command key as the page sent it
  std::uint32_t callback = 0;  // success callback id, echoed only
  std::uint32_t error = 0;     // failure callback id, echoed only
  // The Origin header, or the posting document's URL: never null once a
  // transport has read the call. Shared, as calls from one document share it.
  std::shared_ptr<const web::Url> page_url;
  InvocationBody body;
  engine::HeaderMap headers;  // every header of the call, options.headers included
};

struct ReplyJson {  // success with JSON text
  std::string text;
  bool operator==(const ReplyJson&) const = default;
};
struct ReplyBytes {  // success with bytes
  engine::Bytes bytes;
  bool operator==(const ReplyBytes&) const = default;
};
struct ReplyError {  // failure with a JSON value
  nlohmann::json value;
  bool operator==(const ReplyError& other) const { return value == other.value; }
};
using InvocationReply = std::variant<ReplyJson, ReplyBytes, ReplyError>;

// A failure reply carrying a message text as a JSON string: the form of every
// error the host itself produces.
inline InvocationReply error_reply(std::string text) { return ReplyError{nlohmann::json(std::move(text))}; }

// Takes the reply of one call. Called at most once, from any thread.
using Responder = std::function<void(InvocationReply)>;

// Takes a key-checked call from a transport to the authority; every outcome
// of the call goes through the responder.
using InvocationDispatch = std::function<void(std::shared_ptr<engine::WebViewHandle>, InvocationRequest, Responder)>;

}  // namespace vorlena::bridge
