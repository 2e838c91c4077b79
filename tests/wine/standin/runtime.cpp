// A stand-in WebView2 runtime, for tests only. Built as WebView2Loader.dll
// from the SDK's own header, it exports the loader's two entry points and
// implements the environment, controller, web view, settings, profile and
// web-resource objects the shell drives. No web engine runs: every call is
// recorded (record.h), and once the shell first navigates, the script's
// traffic is played into it: custom-scheme requests, posted messages,
// new-window requests, navigations, a page close request and file drops.
// What the shell answers is recorded too.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "com_object.h"
#include "drag_data.h"
#include "platform/win32/webview2/com.h"
#include "record.h"

namespace standin {

// 64 characters are ample for the braced form, which takes 38 and a terminator.
// `Object::QueryInterface` uses this text to record an interface id outside its chain.
std::string guid_text(REFIID iid) {
  wchar_t text[64] = {};
  StringFromGUID2(iid, text, 64);
  return to_utf8(text);
}

// E_NOTIMPL is only the default answer here: `record_call` still puts the wrong-thread error and a
// scripted failure before it.
HRESULT not_implemented(const char* method) { return record_call(method, {}, E_NOTIMPL); }

namespace {

// The drag source and the engine window's own drop target stand for OLE's
// side of a drag, not the runtime's, and use the shell's plain COM helper
// as the drop tests do.
using vorlena::platform::win32::ComObject;
using wine_test::DragData;

// Name and id come from one token, so they cannot drift apart. The name is what a "lacks" line of
// the script is compared with in `Object::QueryInterface`, so such a line has to spell the
// interface exactly as the SDK does.
#define STANDIN_IFACE(name) \
  InterfaceName { #name, &IID_##name }

// Reported in two places, by the loader's version query and by the environment's
// `get_BrowserVersionString`, so the shell sees the same version from both.
constexpr wchar_t kVersion[] = L"143.0.3650.58";
// How long a deferred request may stay open when its script line gives no wait of its own. After
// that `play_request` records it as unanswered with "timeout" and goes on.
constexpr UINT kDefaultWaitMs = 5000;

using Header = std::pair<std::wstring, std::wstring>;

// Header names compare without regard to case, as in HTTP: "Content-Type" and "content-type" are
// one name. A null name matches nothing.
bool same_name(const std::wstring& a, const wchar_t* b) { return b && _wcsicmp(a.c_str(), b) == 0; }

// An array of pairs and not a JSON object, so repeated names and their order survive: two cookies
// give [["Set-Cookie", "a=1"], ["Set-Cookie", "b=2"]]. The text starts as "[", so a size above 1
// means a pair is already in and a comma is due.
std::string headers_json(const std::vector<Header>& headers) {
  std::string out = "[";
  for (const auto& [name, value] : headers) {
    if (out.size() > 1) out += ", ";
    out += '[';
    out += json_string(name.c_str());
    out += ", ";
    out += json_string(value.c_str());
    out += ']';
  }
  return out + "]";
}

// "Name: value" lines, CRLF or LF separated.
std::vector<Header> parse_header_lines(const std::wstring& text) {
  // "Range: bytes=0-9\r\nX:a:b" becomes ("Range", "bytes=0-9") and ("X", "a:b"): the first colon
  // splits, and spaces are stripped only at the front of the value. A line without a colon, an
  // empty one included, is dropped without notice.
  std::vector<Header> headers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    // The last line need not end in a line break. `start` then becomes one more than the size,
    // which ends the loop.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (auto colon = line.find(L':'); colon != std::wstring::npos) {
      std::wstring value = line.substr(colon + 1);
      while (!value.empty() && value.front() == L' ') value.erase(value.begin());
      headers.emplace_back(line.substr(0, colon), value);
    }
    start = end + 1;
  }
  return headers;
}

// Reads until the stream reports its end or fails. Whatever arrived before a failure is still
// returned, with the failure in `*status`, so the record can show a body that broke off halfway. A
// null stream counts as an empty body with S_OK.
std::string read_stream(IStream* stream, HRESULT* status) {
  std::string bytes;
  *status = S_OK;
  if (!stream) return bytes;
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
    // Appended before the result is looked at, because a stream may deliver its last bytes
    // together with S_FALSE.
    bytes.append(buffer, read);
    if (FAILED(hr)) *status = hr;
    if (hr != S_OK || read == 0) break;
  }
  return bytes;
}

// A property read, as the runtime answers it: recorded, and unless the
// script fails the call, `*out` set to `value` (a string or a reference is
// handed out only then).
template <class T>
HRESULT answer(const char* method, T* out, std::type_identity_t<T> value) {
  // T is deduced from `out` alone, since `type_identity_t` keeps `value` out of the deduction. So
  // a bool such as `at_ < headers_.size()` converts to BOOL, and nullptr to a null interface
  // pointer.
  if (HRESULT hr = record_call(method); FAILED(hr)) return hr;
  *out = value;
  return S_OK;
}
// The form for strings. Each successful read makes a new copy that the caller has to free with
// CoTaskMemFree; the object keeps its own text.
HRESULT answer(const char* method, LPWSTR* out, const std::wstring& value) {
  if (HRESULT hr = record_call(method); FAILED(hr)) return hr;
  *out = co_string(value);
  return S_OK;
}
// The form for interfaces. The caller receives a reference of its own. An empty Ref gives null
// together with S_OK, which is what `get_Response` answers before a response has been set.
template <class Interface, class Held>
HRESULT answer(const char* method, Interface** out, const Ref<Held>& value) {
  if (HRESULT hr = record_call(method); FAILED(hr)) return hr;
  *out = value.add_ref();
  return S_OK;
}

// A property written: recorded with `fields`, and unless the script fails
// the call, `value` kept in `field`.
template <class T>
HRESULT store(const char* method, const Fields& fields, T& field, std::type_identity_t<T> value) {
  // A refused write leaves `field` as it was, so a later read still gives the old value, as after
  // a real failure.
  if (HRESULT hr = record_call(method, fields); FAILED(hr)) return hr;
  field = std::move(value);
  return S_OK;
}

// --- Headers -------------------------------------------------------------------

class HeaderIterator final : public Object<Stub_ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // The iterator owns its list, copied when it is made. Headers appended to the response
  // afterwards do not show up in a walk already begun.
  explicit HeaderIterator(std::vector<Header> headers)
      : Object({STANDIN_IFACE(ICoreWebView2HttpHeadersCollectionIterator)}), headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (HRESULT hr = record_call("ICoreWebView2HttpHeadersCollectionIterator.GetCurrentHeader"); FAILED(hr)) return hr;
    if (at_ >= headers_.size()) return static_cast<HRESULT>(0x8000000B);  // E_BOUNDS
    *name = co_string(headers_[at_].first);
    *value = co_string(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    return answer("ICoreWebView2HttpHeadersCollectionIterator.get_HasCurrentHeader", has, at_ < headers_.size());
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (HRESULT hr = record_call("ICoreWebView2HttpHeadersCollectionIterator.MoveNext"); FAILED(hr)) return hr;
    // `at_` stops at the size and never passes it. With two headers the first MoveNext answers
    // TRUE and the second FALSE; any further one answers FALSE again, and `GetCurrentHeader` then
    // gives E_BOUNDS.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<Header> headers_;
  std::size_t at_ = 0;
};

// Keeps all matches in their original order. `GetHeader` takes the first of them, `GetHeaders`
// walks all, and `Contains` only asks whether there are any.
std::vector<Header> named(const std::vector<Header>& headers, LPCWSTR name) {
  std::vector<Header> found;
  for (const auto& header : headers) {
    if (same_name(header.first, name)) found.push_back(header);
  }
  return found;
}

// The lookups request and response headers share, recorded under the
// interface `iface` names.
template <class Stub>
class Headers : public Object<Stub> {
 public:
  // `iface` serves twice: as the one interface the object offers and as the prefix its calls are
  // recorded under. The list is borrowed, not copied, so each headers object made for the same
  // owner sees the same entries.
  Headers(InterfaceName iface, std::vector<Header>* headers)
      : Object<Stub>({iface}), iface_(iface.name), headers_(headers) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (HRESULT hr = record_call(method("GetHeader").c_str(), {{"name", json_string(name)}}); FAILED(hr)) return hr;
    auto found = named(*headers_, name);
    // As an HRESULT this is 0x80070490. The record line was written before the lookup, so it shows
    // S_OK for the call even when the header is missing.
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_string(found.front().second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (HRESULT hr = record_call(method("GetHeaders").c_str(), {{"name", json_string(name)}}); FAILED(hr)) return hr;
    *out = new HeaderIterator(named(*headers_, name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (HRESULT hr = record_call(method("Contains").c_str(), {{"name", json_string(name)}}); FAILED(hr)) return hr;
    *contains = !named(*headers_, name).empty();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (HRESULT hr = record_call(method("GetIterator").c_str()); FAILED(hr)) return hr;
    *out = new HeaderIterator(*headers_);
    return S_OK;
  }

 protected:
  // Builds names such as "ICoreWebView2HttpRequestHeaders.GetHeader", the form in which the
  // script's "fail" lines address a call. Callers pass `c_str()` of the temporary, which lives
  // until `record_call` has returned.
  std::string method(const char* name) const { return std::string(iface_) + "." + name; }

  const char* iface_;
  std::vector<Header>* headers_;  // owned by the request or response, which outlives every use in a test
};

using RequestHeaders = Headers<Stub_ICoreWebView2HttpRequestHeaders>;

// Adds the one write this class supports. It goes through the borrowed pointer straight into
// `Response::headers`, so an appended header is part of what `play_request` later records as the
// answer.
class ResponseHeaders final : public Headers<Stub_ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(std::vector<Header>* headers)
      : Headers(STANDIN_IFACE(ICoreWebView2HttpResponseHeaders), headers) {}

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (HRESULT hr =
            record_call(method("AppendHeader").c_str(), {{"name", json_string(name)}, {"value", json_string(value)}});
        FAILED(hr)) {
      return hr;
    }
    // Null becomes an empty string. An existing header of the same name stays, so appending twice
    // gives two entries.
    headers_->emplace_back(name ? name : L"", value ? value : L"");
    return S_OK;
  }
};

// --- Web resource requests and responses -----------------------------------------

class Response final : public Object<Stub_ICoreWebView2WebResourceResponse> {
 public:
  // Takes its own reference on the body stream and splits the header lines into pairs at once. The
  // members are public so that the playback can read the answer directly, without adding calls to
  // the record that the shell never made.
  Response(IStream* body, int status_code, LPCWSTR reason_phrase, LPCWSTR header_lines)
      : Object({STANDIN_IFACE(ICoreWebView2WebResourceResponse)}),
        content(Ref<IStream>::share(body)),
        status(status_code),
        reason(reason_phrase ? reason_phrase : L""),
        headers(parse_header_lines(header_lines ? header_lines : L"")) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    return answer("ICoreWebView2WebResourceResponse.get_Content", out, content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override {
    if (HRESULT hr = record_call("ICoreWebView2WebResourceResponse.put_Content"); FAILED(hr)) return hr;
    // Sharing takes the reference on the new stream, and the assignment then releases the old one.
    content = Ref<IStream>::share(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    if (HRESULT hr = record_call("ICoreWebView2WebResourceResponse.get_Headers"); FAILED(hr)) return hr;
    *out = new ResponseHeaders(&headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    return answer("ICoreWebView2WebResourceResponse.get_StatusCode", out, status);
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
    return store("ICoreWebView2WebResourceResponse.put_StatusCode", {{"value", std::to_string(value)}}, status, value);
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    return answer("ICoreWebView2WebResourceResponse.get_ReasonPhrase", out, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override {
    return store("ICoreWebView2WebResourceResponse.put_ReasonPhrase", {{"value", json_string(value)}}, reason,
                 value ? value : L"");
  }

  Ref<IStream> content;
  int status;
  std::wstring reason;
  std::vector<Header> headers;
};

// One scripted request as the shell sees it. Nothing in it changes after construction, so reading
// a property again gives the same answer.
class Request final : public Object<Stub_ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, std::vector<Header> headers, std::string body)
      : Object({STANDIN_IFACE(ICoreWebView2WebResourceRequest)}),
        uri_(std::move(uri)),
        method_(std::move(method)),
        headers_(std::move(headers)),
        body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return answer("ICoreWebView2WebResourceRequest.get_Uri", out, uri_);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    return answer("ICoreWebView2WebResourceRequest.get_Method", out, method_);
  }
  // Like the engine: no stream for a request without a body.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    // Each call makes a new stream over a copy of the body, positioned at its start. A second
    // reader therefore gets the whole body again, and a stream may outlive the request.
    if (HRESULT hr = record_call("ICoreWebView2WebResourceRequest.get_Content"); FAILED(hr)) return hr;
    *out = body_.empty()
               ? nullptr
               : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()), static_cast<UINT>(body_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    if (HRESULT hr = record_call("ICoreWebView2WebResourceRequest.get_Headers"); FAILED(hr)) return hr;
    *out = new RequestHeaders(STANDIN_IFACE(ICoreWebView2HttpRequestHeaders), &headers_);
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::wstring method_;
  std::vector<Header> headers_;
  std::string body_;
};

class RequestArgs;

// A one-shot callback. A Complete that `record_call` refuses, for instance with
// RPC_E_WRONG_THREAD, leaves the callback in place, so a later call on the UI thread can still
// finish the request.
class Deferral final : public Object<Stub_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> on_complete)
      : Object({STANDIN_IFACE(ICoreWebView2Deferral)}), on_complete_(std::move(on_complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (HRESULT hr = record_call("ICoreWebView2Deferral.Complete"); FAILED(hr)) return hr;
    if (!on_complete_) return E_UNEXPECTED;  // completed twice
    // Moved out and cleared before it runs, so a second Complete, even one made from inside the
    // callback, finds it empty and gets E_UNEXPECTED.
    auto done = std::move(on_complete_);
    on_complete_ = nullptr;
    done();
    return S_OK;
  }

 private:
  std::function<void()> on_complete_;
};

// Carries one request to the handlers and the response back. Whoever plays the request creates it
// with one reference, looks at `deferred()` and `response()` afterwards and then releases it; the
// shell holds it longer only through references of its own.
class RequestArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestArgs(Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, std::function<void()> on_complete)
      : Object({STANDIN_IFACE(ICoreWebView2WebResourceRequestedEventArgs)}),
        request_(std::move(request)),
        context_(context),
        on_complete_(std::move(on_complete)) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return answer("ICoreWebView2WebResourceRequestedEventArgs.get_Request", out, request_);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    return answer("ICoreWebView2WebResourceRequestedEventArgs.get_Response", out, response_);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    if (HRESULT hr = record_call("ICoreWebView2WebResourceRequestedEventArgs.put_Response"); FAILED(hr)) return hr;
    // A second `put_Response` replaces the first and releases it, so the last one set counts.
    response_ = Ref<ICoreWebView2WebResourceResponse>::share(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (HRESULT hr = record_call("ICoreWebView2WebResourceRequestedEventArgs.GetDeferral"); FAILED(hr)) return hr;
    // Remembered for good: once a deferral was handed out, `play_request` waits for its completion
    // or for the timeout, even if Complete was already called inside the handler.
    deferred_ = true;
    *out = new Deferral(on_complete_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return answer("ICoreWebView2WebResourceRequestedEventArgs.get_ResourceContext", out, context_);
  }

  // These two are for the playback and write nothing to the record, unlike the COM getters above.
  bool deferred() const { return deferred_; }
  const Ref<ICoreWebView2WebResourceResponse>& response() const { return response_; }

 private:
  Ref<Request> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  std::function<void()> on_complete_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  bool deferred_ = false;
};

// --- Event arguments -------------------------------------------------------------

class MessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring json, bool is_string, std::wstring text)
      : Object({STANDIN_IFACE(ICoreWebView2WebMessageReceivedEventArgs)}),
        source_(std::move(source)),
        json_(std::move(json)),
        is_string_(is_string),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return answer("ICoreWebView2WebMessageReceivedEventArgs.get_Source", out, source_);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return answer("ICoreWebView2WebMessageReceivedEventArgs.get_WebMessageAsJson", out, json_);
  }
  // As the engine: E_INVALIDARG when the message is not a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    // The refusal goes in as the default answer, so the record shows E_INVALIDARG for a message
    // that is not a string. A scripted failure for this method still replaces it.
    if (HRESULT hr = record_call("ICoreWebView2WebMessageReceivedEventArgs.TryGetWebMessageAsString", {},
                                 is_string_ ? S_OK : E_INVALIDARG);
        FAILED(hr)) {
      return hr;
    }
    *out = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_, json_;
  bool is_string_;
  std::wstring text_;
};

// Collects what the handlers decide about a popup. `play_new_window` reads `handled` and
// `new_window` straight from the object once all of them have returned.
class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object({STANDIN_IFACE(ICoreWebView2NewWindowRequestedEventArgs)}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return answer("ICoreWebView2NewWindowRequestedEventArgs.get_Uri", out, uri_);
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
    // Only whether a web view was given is kept, not the pointer, so no reference is held and
    // `get_NewWindow` answers null in any case.
    return store("ICoreWebView2NewWindowRequestedEventArgs.put_NewWindow",
                 {{"value", value ? "\"a web view\"" : "null"}}, new_window, value != nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
    return answer("ICoreWebView2NewWindowRequestedEventArgs.get_NewWindow", out, nullptr);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    return store("ICoreWebView2NewWindowRequestedEventArgs.put_Handled", {{"value", json_bool(value)}}, handled, value);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    return answer("ICoreWebView2NewWindowRequestedEventArgs.get_Handled", out, handled);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return answer("ICoreWebView2NewWindowRequestedEventArgs.get_IsUserInitiated", out, TRUE);
  }

  BOOL handled = FALSE;
  bool new_window = false;

 private:
  std::wstring uri_;
};

class NavigationArgs final : public Object<Stub_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, UINT64 id)
      : Object({STANDIN_IFACE(ICoreWebView2NavigationStartingEventArgs)}), uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return answer("ICoreWebView2NavigationStartingEventArgs.get_Uri", out, uri_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return answer("ICoreWebView2NavigationStartingEventArgs.get_IsUserInitiated", out, FALSE);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    return answer("ICoreWebView2NavigationStartingEventArgs.get_IsRedirected", out, FALSE);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    return answer("ICoreWebView2NavigationStartingEventArgs.get_Cancel", out, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    return store("ICoreWebView2NavigationStartingEventArgs.put_Cancel", {{"value", json_bool(value)}}, cancel, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    return answer("ICoreWebView2NavigationStartingEventArgs.get_NavigationId", out, id_);
  }

  // Handlers called one after another share this flag, so the last `put_Cancel` decides.
  // `play_navigation` reads it after they have all run.
  BOOL cancel = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
};

// `id_` is the web view's latest navigation number, so a handler can tie the loading document to
// the NavigationStarting that came before it.
class ContentLoadingArgs final : public Object<Stub_ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id)
      : Object({STANDIN_IFACE(ICoreWebView2ContentLoadingEventArgs)}), error_page_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
    return answer("ICoreWebView2ContentLoadingEventArgs.get_IsErrorPage", out, error_page_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    return answer("ICoreWebView2ContentLoadingEventArgs.get_NavigationId", out, id_);
  }

 private:
  BOOL error_page_;
  UINT64 id_;
};

class ProcessFailedArgs final : public Object<Stub_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object({STANDIN_IFACE(ICoreWebView2ProcessFailedEventArgs)}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return answer("ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind", out, kind_);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Both values are fixed: the exit is reported as a failure, with the same process id each time.
// `Environment::browser_exit` is where it gets raised.
class BrowserExitedArgs final : public Object<Stub_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  BrowserExitedArgs() : Object({STANDIN_IFACE(ICoreWebView2BrowserProcessExitedEventArgs)}) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) override {
    return answer("ICoreWebView2BrowserProcessExitedEventArgs.get_BrowserProcessExitKind", out,
                  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override {
    return answer("ICoreWebView2BrowserProcessExitedEventArgs.get_BrowserProcessId", out, 4242u);
  }
};

// --- File drops --------------------------------------------------------------------

// The engine's own drop handling, as the runtime registers it on its window:
// a drop that reaches it would reach the page.
class EngineDropTarget final : public ComObject<IDropTarget> {
 public:
  // Each step that carries an effect answers "copy", so a drag that gets here looks accepted, and
  // every step leaves an event. An "engine drop target" line in the record therefore means that
  // the shell did not take the drag itself.
  EngineDropTarget() : ComObject<IDropTarget>(IID_IDropTarget) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    record_event("engine drop target", {{"step", "\"enter\""}});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    record_event("engine drop target", {{"step", "\"over\""}});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    record_event("engine drop target", {{"step", "\"leave\""}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    record_event("engine drop target", {{"step", "\"drop\""}});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
};

// --- The web view ------------------------------------------------------------------

template <class Handler>
struct Registration {
  // The number `add_handler` gave out, by which `remove_handler` finds the entry again. The Ref
  // beside it keeps the shell's handler alive while it is registered.
  INT64 token;
  Ref<Handler> handler;
};

template <class Handler>
HRESULT add_handler(const char* name, std::vector<Registration<Handler>>& list, Handler* handler,
                    EventRegistrationToken* token, INT64& next_token) {
  if (HRESULT hr = record_call(name); FAILED(hr)) return hr;
  if (!handler || !token) return E_POINTER;
  // Counted up before use, so the first token is 1 and 0 is never given out. A web view uses one
  // counter for all its events, so a token is unique within the view and not just within one
  // event.
  token->value = ++next_token;
  list.push_back({token->value, Ref<Handler>::share(handler)});
  return S_OK;
}

template <class Handler>
HRESULT remove_handler(const char* name, std::vector<Registration<Handler>>& list, EventRegistrationToken token) {
  if (HRESULT hr = record_call(name, {{"token", std::to_string(token.value)}}); FAILED(hr)) return hr;
  // A token that is not in the list is no error; the call answers S_OK all the same. The loop has
  // to stop after `erase`, which invalidates `it`.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->token == token.value) {
      list.erase(it);
      break;
    }
  }
  return S_OK;
}

// Copies, so a handler that removes itself does not disturb the walk.
template <class Handler>
std::vector<Ref<Handler>> handlers_of(const std::vector<Registration<Handler>>& list) {
  // The copied Refs also keep each handler alive until the walk is over. One that is removed by an
  // earlier handler in the same walk is still called this time.
  std::vector<Ref<Handler>> out;
  for (const auto& registration : list) out.push_back(registration.handler);
  return out;
}

// Wildcard match of a web-resource filter ('*' any run, '?' one character), ignoring case.
bool filter_matches(const wchar_t* pattern, const wchar_t* text) {
  // A used-up pattern matches only used-up text, so the filter has to cover the whole address and
  // not just its beginning.
  if (!*pattern) return !*text;
  // The star first stands for nothing; if the rest does not fit, it swallows one character and
  // tries again. For "a*c" against "abc": "c" fails at "bc", the star takes "b", then "c" matches.
  // It is tested before the end of the text, so a trailing star also matches nothing.
  if (*pattern == L'*') return filter_matches(pattern + 1, text) || (*text && filter_matches(pattern, text + 1));
  if (!*text) return false;
  if (*pattern != L'?' && std::towlower(*pattern) != std::towlower(*text)) return false;
  return filter_matches(pattern + 1, text + 1);
}

class Environment;
class Profile;

// One object answers for the whole chain of settings interfaces. A "lacks" line can take single
// ones away, and the shell then meets a runtime without those newer settings.
class Settings final : public Object<Stub_ICoreWebView2Settings9> {
 public:
  Settings()
      : Object({STANDIN_IFACE(ICoreWebView2Settings), STANDIN_IFACE(ICoreWebView2Settings2),
                STANDIN_IFACE(ICoreWebView2Settings3), STANDIN_IFACE(ICoreWebView2Settings4),
                STANDIN_IFACE(ICoreWebView2Settings5), STANDIN_IFACE(ICoreWebView2Settings6),
                STANDIN_IFACE(ICoreWebView2Settings7), STANDIN_IFACE(ICoreWebView2Settings8),
                STANDIN_IFACE(ICoreWebView2Settings9)}) {}

// A boolean setting: its getter and setter, recorded under the interface
// that declares it, starting at the engine's default.
#define STANDIN_BOOL_SETTING(iface, name, initial)                                                                \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* out) override { return answer(#iface ".get_" #name, out, name##_); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                                     \
    return store(#iface ".put_" #name, {{"value", json_bool(value)}}, name##_, value);                            \
  }                                                                                                               \
  BOOL name##_ = initial;

  // Each line expands to a getter, a setter and the field behind them. The first argument is the
  // interface that declares the setting, and it goes into the recorded name: password autosave is
  // written as "ICoreWebView2Settings4.put_IsPasswordAutosaveEnabled", which is also the key for a
  // "fail" line.
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, IsScriptEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, IsWebMessageEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, IsStatusBarEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, AreDevToolsEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, AreHostObjectsAllowed, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, IsZoomControlEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings, IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings4, IsPasswordAutosaveEnabled, FALSE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings4, IsGeneralAutofillEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings6, IsSwipeNavigationEnabled, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings8, IsReputationCheckingRequired, TRUE)
  STANDIN_BOOL_SETTING(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled, FALSE)
#undef STANDIN_BOOL_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    return answer("ICoreWebView2Settings2.get_UserAgent", out, user_agent_);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    // A null user agent is recorded as JSON null but kept as an empty string, so the getter hands
    // out an empty string afterwards and not the initial text.
    return store("ICoreWebView2Settings2.put_UserAgent", {{"value", json_string(value)}}, user_agent_,
                 value ? value : L"");
  }

 private:
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) stand-in WebView2";
};

// The result is already JSON, quotes included, and goes into a record field as it is. A value
// outside the three known ones gives "?" and is still stored by the caller.
const char* color_scheme_name(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) {
  switch (scheme) {
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO: return "\"AUTO\"";
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT: return "\"LIGHT\"";
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK: return "\"DARK\"";
  }
  return "\"?\"";
}

class Profile final : public Object<Stub_ICoreWebView2Profile> {
 public:
  Profile() : Object({STANDIN_IFACE(ICoreWebView2Profile)}) {}
  HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* out) override {
    return answer("ICoreWebView2Profile.get_PreferredColorScheme", out, scheme_);
  }
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    return store("ICoreWebView2Profile.put_PreferredColorScheme", {{"value", color_scheme_name(value)}}, scheme_,
                 value);
  }

 private:
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

// Keeps what the shell registers (handlers, filters, document scripts) and plays the script's
// steps against it. The shell's calls come in through the COM methods; the play methods go the
// other way and invoke its handlers on the UI thread. Work put off to a later dispatch captures a
// Ref to the web view, so the view stays alive until that work has run.
class WebView final : public Object<Stub_ICoreWebView2_22> {
 public:
  explicit WebView(Ref<Environment> environment);
  ~WebView() override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return answer("ICoreWebView2.get_Settings", out, settings_);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    return answer("ICoreWebView2_13.get_Profile", out, profile_);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return answer("ICoreWebView2.get_Source", out, source_);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javascript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (HRESULT hr =
            record_call("ICoreWebView2.AddScriptToExecuteOnDocumentCreated", {{"script", json_string(javascript)}});
        FAILED(hr)) {
      return hr;
    }
    // Stored at once, even if the completion is scripted to fail or to come late. `invoke_key`
    // searches these texts for the key, so the key can be found as soon as this call has
    // succeeded.
    document_scripts.push_back(javascript ? javascript : L"");
    if (handler) {
      // Registered later, as the runtime does: at the next dispatch, or
      // after the script's delay, with the script's result.
      constexpr char kMethod[] = "ICoreWebView2.AddScriptToExecuteOnDocumentCreated";
      auto held = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
      // Fixed now and not in the callback, where the list may have grown: the first script gets
      // "1" and the second "2", whatever order their completions come in.
      const std::wstring id = std::to_wstring(document_scripts.size());
      const int call = next_call(kMethod);
      // The call number is taken when the call is made, so "from the second call on" in the script
      // counts calls and not completions.
      const HRESULT result = scripted_completion(kMethod, call);
      post_completion(kMethod, call, [held, id, result] {
        record_event("script registered", {{"id", json_string(id.c_str())}, {"result", json_string(hresult_text(result))}});
        // A failed registration passes a null id, since there is no script the shell could refer
        // to.
        held->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr);
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javascript,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (HRESULT hr = record_call("ICoreWebView2.ExecuteScript", {{"script", json_string(javascript)}}); FAILED(hr)) {
      return hr;
    }
    if (handler) {
      auto held = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
      // No script runs. The handler gets the JSON text null, which is also what a script without a
      // result value yields.
      post([held] { held->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    // The message goes no further than the record: there is no page to receive it, so a test reads
    // from this line what the shell has sent.
    return record_call("ICoreWebView2.PostWebMessageAsJson", {{"json", json_string(json)}});
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    return record_call("ICoreWebView2.PostWebMessageAsString", {{"text", json_string(text)}});
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT hr = record_call("ICoreWebView2.AddWebResourceRequestedFilter",
                                 {{"uri", json_string(uri)}, {"context", std::to_string(context)}});
        FAILED(hr)) {
      return hr;
    }
    // This older form covers requests of documents only. Stored with that kind, it is considered
    // by `play_request` but never by `wants_worker_request`.
    filters_.push_back({uri ? uri : L"", context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
  }
  // The form that also covers requests of shared and service workers.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (HRESULT hr = record_call("ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds",
                                 {{"uri", json_string(uri)},
                                  {"context", std::to_string(context)},
                                  {"source_kinds", std::to_string(static_cast<unsigned long>(kinds))}});
        FAILED(hr)) {
      return hr;
    }
    // The kinds are kept as given. A filter that names only worker kinds does not catch a page's
    // request in `play_request`, which asks for the document bit.
    filters_.push_back({uri ? uri : L"", context, kinds});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    return record_call("ICoreWebView2.RemoveWebResourceRequestedFilter",
                       {{"uri", json_string(uri)}, {"context", std::to_string(context)}});
  }

// Makes the pair of add and remove methods and the list they share. The list is named after the
// event with an underscore added, and the play methods pass it to `handlers_of` under that name.
// `next_token_` is the counter common to all events of this web view.
#define STANDIN_EVENT(iface, name, Handler)                                                        \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    return add_handler(#iface ".add_" #name, name##_, handler, token, next_token_);                \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                 \
    return remove_handler(#iface ".remove_" #name, name##_, token);                                \
  }                                                                                                \
  std::vector<Registration<Handler>> name##_;

  STANDIN_EVENT(ICoreWebView2, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  STANDIN_EVENT(ICoreWebView2, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  STANDIN_EVENT(ICoreWebView2, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_EVENT(ICoreWebView2, NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT(ICoreWebView2, WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  STANDIN_EVENT(ICoreWebView2, ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  STANDIN_EVENT(ICoreWebView2, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef STANDIN_EVENT

  // Loads the current address again, as a navigation of its own.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (HRESULT hr = record_call("ICoreWebView2.Reload"); FAILED(hr)) return hr;
    Ref<WebView> self = Ref<WebView>::share(this);
    // Copied at the time of the call, so a navigation played before this one gets its turn does
    // not change what is reloaded.
    const std::wstring uri = source_;
    // Passed as not the first navigation, so a reload can neither start the playback nor resume
    // it.
    post([self, uri] { self->play_navigation(uri, false); });
    return S_OK;
  }

  // A document made from the given HTML, loaded like any navigation; the new
  // page's origin is about:blank (learn.microsoft.com:
  // ICoreWebView2::NavigateToString, at most 2 MB of HTML).
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (HRESULT hr = record_call("ICoreWebView2.NavigateToString", {{"html", json_string(html)}}); FAILED(hr)) {
      return hr;
    }
    // The limit counts bytes of UTF-16 without the terminator: 1,048,576 characters are exactly 2
    // MB and pass, one more is refused. The record line is written before this check and does not
    // show the refusal.
    if (!html || std::wcslen(html) * sizeof(wchar_t) > 2 * 1024 * 1024) return E_INVALIDARG;
    Ref<WebView> self = Ref<WebView>::share(this);
    // The HTML itself is not kept beyond the record. `navigated_` stays untouched, so a later
    // `Navigate` still counts as the first one and starts the playback.
    post([self] { self->play_navigation(L"about:blank", false); });
    return S_OK;
  }

  // The scripted traffic.
  void start_playback();
  void play(std::size_t index);
  void play_request(std::size_t index, const Step& step);
  void play_message(const Step& step);
  void play_new_window(const Step& step);
  void play_navigation(const std::wstring& uri, bool first);
  void play_close();
  void play_drag(const Step& step, bool files);
  void play_theme(const std::string& mode);
  void play_process_failed(const Step& step);
  void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void content_loading(bool error_page);
  void play_window_step(const Step& step);
  void play_browser_window(std::size_t index);
  void play_worker_request(const std::string& id, const std::wstring& uri);
  bool wants_worker_request(const std::wstring& uri) const;
  std::string substitute(const std::string& text) const;
  std::string invoke_key() const;

  std::vector<std::wstring> document_scripts;
  // Null before the controller is complete, and again after `Close` or a browser exit. The
  // controller's methods test it before they touch the window.
  HWND engine_window = nullptr;
  // The root window above the engine's, taken once when the controller is made. Steps that act as
  // the user on the main window (resize, move, theme, quit) are aimed at it.
  HWND top_window = nullptr;
  // Only compared, never dereferenced: it lets `play_drag` tell whether the target it found is the
  // engine's own. The reference that keeps the target alive belongs to the engine window's
  // property.
  IDropTarget* engine_drop_target = nullptr;

 private:
  // A strong reference, so the environment outlives its web views. The way back,
  // `Environment::views`, holds plain pointers; with references on both sides neither object would
  // ever be freed.
  Ref<Environment> environment_;
  // The Ref takes over the reference a new object starts with, so nothing has to be released here.
  // Settings and profile are made anew for each web view, and a change in one view is not seen in
  // another.
  Ref<Settings> settings_{new Settings};
  Ref<Profile> profile_{new Profile};
  // The address of the last navigation that nobody cancelled. `get_Source` answers with it and
  // `Reload` goes there.
  std::wstring source_;
  // One entry for each successful call that adds a filter; an address that several entries match
  // is still raised only once.
  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
  };
  std::vector<Filter> filters_;
  INT64 next_token_ = 0;
  // Counts cancelled navigations too, so each NavigationStarting has a number of its own.
  UINT64 next_navigation_ = 0;
  // Set by the first successful `Navigate` and never cleared.
  bool navigated_ = false;
};

// --- Controller ---------------------------------------------------------------------

LRESULT CALLBACK engine_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETFOCUS: record_event("engine window focused"); break;
    case WM_DESTROY:
      record_event("engine window destroyed");
      // The property holds the reference from the target's creation. Registration is taken back
      // first, while the window still exists and the target is alive; then the property goes, and
      // the last step gives up that reference.
      if (auto* target = reinterpret_cast<IDropTarget*>(GetPropW(window, L"DeskStandinOwnTarget"))) {
        RevokeDragDrop(window);
        RemovePropW(window, L"DeskStandinOwnTarget");
        target->Release();
      }
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Fills the parent's client area as it is at this moment. It does not follow the parent by itself:
// later sizes come only through the controller's `put_Bounds`.
HWND create_engine_window(HWND parent) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&engine_window_procedure), &self);
  // The class is registered once and stays for the life of the module, so further web views, also
  // those of a second environment, make their windows from the same class.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = engine_window_procedure;
    window_class.hInstance = self;
    window_class.lpszClassName = L"DESK_STANDIN_ENGINE";
    RegisterClassW(&window_class);
    registered = true;
  }
  RECT client{};
  GetClientRect(parent, &client);
  return CreateWindowExW(0, L"DESK_STANDIN_ENGINE", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                         parent, nullptr, self, nullptr);
}

// A JSON array of numbers.
std::string numbers_json(std::initializer_list<long long> numbers) {
  // The values 0, 0, 800, 600 give "[0, 0, 800, 600]". As in `headers_json`, a size above 1 tells
  // that a number has been written already.
  std::string out = "[";
  for (long long n : numbers) {
    if (out.size() > 1) out += ", ";
    out += std::to_string(n);
  }
  out += ']';
  return out;
}

// Edges and not a size: the last two numbers are right and bottom, so a 100 by 50 rectangle placed
// at (10, 20) reads [10, 20, 110, 70].
std::string rect_json(const RECT& r) { return numbers_json({r.left, r.top, r.right, r.bottom}); }

// Ties a web view to its parent window and carries placement, visibility and focus over to the
// engine's child window. It holds the web view by reference, while the windows are plain handles.
class Controller final : public Object<Stub_ICoreWebView2Controller4> {
 public:
  Controller(Ref<WebView> webview, HWND parent)
      : Object({STANDIN_IFACE(ICoreWebView2Controller), STANDIN_IFACE(ICoreWebView2Controller2),
                STANDIN_IFACE(ICoreWebView2Controller3), STANDIN_IFACE(ICoreWebView2Controller4)}),
        webview_(std::move(webview)),
        parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* out) override {
    return answer("ICoreWebView2Controller4.get_AllowExternalDrop", out, allow_external_drop_);
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    // The value is recorded and kept for the getter. `play_drag` does not consult it; it goes by
    // the drop targets that are actually registered on the windows.
    return store("ICoreWebView2Controller4.put_AllowExternalDrop", {{"value", json_bool(value)}}, allow_external_drop_,
                 value);
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    return answer("ICoreWebView2Controller.get_CoreWebView2", out, webview_);
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    return answer("ICoreWebView2Controller.get_Bounds", out, bounds_);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    // The parent's client area is written next to the bounds, so the record shows whether they
    // fitted the window at the moment of the call and not only afterwards.
    RECT parent_client{};
    GetClientRect(parent_, &parent_client);
    if (HRESULT hr = record_call("ICoreWebView2Controller.put_Bounds",
                                 {{"value", rect_json(value)}, {"parent_client", rect_json(parent_client)}});
        FAILED(hr)) {
      return hr;
    }
    bounds_ = value;
    if (webview_->engine_window) {
      // MoveWindow wants a size where the bounds have edges: (10, 20, 110, 220) becomes a window
      // of 100 by 200 at (10, 20).
      MoveWindow(webview_->engine_window, value.left, value.top, value.right - value.left, value.bottom - value.top,
                 TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
    return answer("ICoreWebView2Controller.get_IsVisible", out, visible_);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    if (HRESULT hr = record_call("ICoreWebView2Controller.put_IsVisible", {{"value", json_bool(value)}}); FAILED(hr)) {
      return hr;
    }
    visible_ = value;
    // The engine's window is really shown or hidden, so the window state the test sees agrees with
    // the recorded property.
    if (webview_->engine_window) ShowWindow(webview_->engine_window, value ? SW_SHOW : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (HRESULT hr = record_call("ICoreWebView2Controller.MoveFocus", {{"reason", std::to_string(reason)}});
        FAILED(hr)) {
      return hr;
    }
    // Taking the focus sends WM_SETFOCUS to the engine window, so "engine window focused" follows
    // this call in the record when the focus really moves there.
    if (webview_->engine_window) SetFocus(webview_->engine_window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    return answer("ICoreWebView2Controller.get_ParentWindow", out, parent_);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return record_call("ICoreWebView2Controller.NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (HRESULT hr = record_call("ICoreWebView2Controller.Close"); FAILED(hr)) return hr;
    // The window may be gone already, because destroying the parent takes its children along;
    // hence the IsWindow test. Destroying it here runs the WM_DESTROY branch, which withdraws the
    // drop target. The web view object lives on for as long as somebody holds it.
    if (webview_->engine_window && IsWindow(webview_->engine_window)) DestroyWindow(webview_->engine_window);
    webview_->engine_window = nullptr;
    return S_OK;
  }

 private:
  Ref<WebView> webview_;
  HWND parent_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  BOOL allow_external_drop_ = TRUE;
};

// A plain holder of values. `CreateCoreWebView2ControllerWithOptions` reads the public members
// directly, so that its record line contains what the shell had set by then.
class ControllerOptions final : public Object<Stub_ICoreWebView2ControllerOptions3> {
 public:
  ControllerOptions()
      : Object({STANDIN_IFACE(ICoreWebView2ControllerOptions), STANDIN_IFACE(ICoreWebView2ControllerOptions2),
                STANDIN_IFACE(ICoreWebView2ControllerOptions3)}) {}

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override {
    return answer("ICoreWebView2ControllerOptions.get_ProfileName", out, profile_name);
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    return store("ICoreWebView2ControllerOptions.put_ProfileName", {{"value", json_string(value)}}, profile_name,
                 value ? value : L"");
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override {
    return answer("ICoreWebView2ControllerOptions.get_IsInPrivateModeEnabled", out, private_mode);
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    return store("ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled", {{"value", json_bool(value)}},
                 private_mode, value);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    return answer("ICoreWebView2ControllerOptions3.get_DefaultBackgroundColor", out, background);
  }
  // Only a transparent or an opaque colour: any other alpha fails
  // (learn.microsoft.com: ICoreWebView2Controller2::DefaultBackgroundColor).
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    const std::string rgba = numbers_json({value.R, value.G, value.B, value.A});
    // Handing the verdict to `record_call` puts the refusal into the record. An alpha of 128 gives
    // E_INVALIDARG and leaves the stored colour alone; 0 and 255 pass.
    const HRESULT accepted = value.A == 0 || value.A == 255 ? S_OK : E_INVALIDARG;
    if (HRESULT hr =
            record_call("ICoreWebView2ControllerOptions3.put_DefaultBackgroundColor", {{"rgba", rgba}}, accepted);
        FAILED(hr)) {
      return hr;
    }
    background = value;
    return S_OK;
  }

  std::wstring profile_name;
  BOOL private_mode = FALSE;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
};

// --- Environment ---------------------------------------------------------------------

class Environment final : public Object<Stub_ICoreWebView2Environment10> {
 public:
  Environment()
      : Object({STANDIN_IFACE(ICoreWebView2Environment), STANDIN_IFACE(ICoreWebView2Environment2),
                STANDIN_IFACE(ICoreWebView2Environment3), STANDIN_IFACE(ICoreWebView2Environment4),
                STANDIN_IFACE(ICoreWebView2Environment5), STANDIN_IFACE(ICoreWebView2Environment6),
                STANDIN_IFACE(ICoreWebView2Environment7), STANDIN_IFACE(ICoreWebView2Environment8),
                STANDIN_IFACE(ICoreWebView2Environment9), STANDIN_IFACE(ICoreWebView2Environment10)}) {}

  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    return answer("ICoreWebView2Environment.get_BrowserVersionString", out, kVersion);
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    // Recorded under the interface that declares the event. The token comes from the environment's
    // own counter, so it may equal a token of one of its web views; each is valid only where it
    // was issued.
    return add_handler("ICoreWebView2Environment5.add_BrowserProcessExited", exited_handlers_, handler, token,
                       next_token_);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    return remove_handler("ICoreWebView2Environment5.remove_BrowserProcessExited", exited_handlers_, token);
  }

  // The browser process fails, as the runtime reports it: ProcessFailed on
  // every web view, which are closed for good (the Closed state); once the
  // process has let go of the data folder, BrowserProcessExited. The
  // environment makes no web view any more; a new environment works.
  void browser_exit();


  // Plain pointers, kept right by the web view itself: its constructor adds it and its destructor
  // takes it out again.
  std::vector<WebView*> views;  // the environment's live web views, in creation order
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (HRESULT hr = record_call("ICoreWebView2Environment.CreateWebResourceResponse",
                                 {{"status", std::to_string(status)},
                                  {"reason", json_string(reason)},
                                  {"headers", json_string(headers)},
                                  {"content", content ? "\"a stream\"" : "null"}});
        FAILED(hr)) {
      return hr;
    }
    *out = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (HRESULT hr =
            record_call("ICoreWebView2Environment.CreateCoreWebView2Controller", {{"parent", window_json(parent)}});
        FAILED(hr)) {
      return hr;
    }
    // Each of the two creation calls passes its own name on, so the script can let one of them
    // fail without touching the other, and their calls are counted apart.
    return start_controller("ICoreWebView2Environment.CreateCoreWebView2Controller", parent, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    if (HRESULT hr = record_call("ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions"); FAILED(hr)) {
      return hr;
    }
    *out = new ControllerOptions;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions* options,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // What the runtime takes from the options (read directly: these reads are not the shell's calls).
    std::string private_mode = "null", background = "null";
    // The cast relies on the options having come from `CreateCoreWebView2ControllerOptions` above,
    // where they are always this class. Null stays null and leaves both fields as "null" in the
    // record.
    if (auto* ours = static_cast<ControllerOptions*>(options)) {
      private_mode = json_bool(ours->private_mode);
      const COREWEBVIEW2_COLOR& c = ours->background;
      background = numbers_json({c.R, c.G, c.B, c.A});
    }
    if (HRESULT hr =
            record_call("ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions",
                        {{"parent", window_json(parent)}, {"private_mode", private_mode}, {"background", background}});
        FAILED(hr)) {
      return hr;
    }
    return start_controller("ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions", parent, handler);
  }

 private:
  std::vector<Registration<ICoreWebView2BrowserProcessExitedEventHandler>> exited_handlers_;
  INT64 next_token_ = 0;
  // Set by `browser_exit` and never reset. Only a new environment gets the shell a working web
  // view again.
  bool exited_ = false;

  // The parent's class and client size at the time of the call, which show which window the shell
  // chose and whether it already had its size. Both buffers start out zeroed, so a window that
  // cannot be queried reads as an empty class and a zero rectangle.
  static std::string window_json(HWND window) {
    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    RECT client{};
    GetClientRect(window, &client);
    return "{\"class\": " + json_string(class_name) + ", \"client\": " + rect_json(client) + "}";
  }

  // The controller comes later, through the handler, like the runtime's.
  HRESULT start_controller(const char* name, HWND parent,
                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // These checks come after the caller has recorded the call, so their errors reach the shell as
    // the return value while the record line keeps its own result.
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    auto held = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    Ref<Environment> self = Ref<Environment>::share(this);
    // Decided now and not at dispatch, so the script's count follows the order of the calls. After
    // a browser exit the fixed error is used and the call is not counted at all.
    const HRESULT completion = exited_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : scripted_completion(name, next_call(name));
    post([held, self, parent, completion] {
      if (FAILED(completion)) {
        record_event("controller completed", {{"result", json_string(hresult_text(completion))}});
        // A failed creation hands over no controller, and no window has been made by then, so
        // there is nothing to clean up.
        held->Invoke(completion, nullptr);
        return;
      }
      // The Ref takes over the new object's first reference. From here the controller keeps the
      // web view alive, together with any references the shell takes.
      Ref<WebView> webview(new WebView(self));
      webview->engine_window = create_engine_window(parent);
      webview->top_window = GetAncestor(parent, GA_ROOT);
      // The engine takes drops on its own window, as the real one does (OLE
      // is set up for that on the thread, whatever the shell has done so far).
      OleInitialize(nullptr);
      auto* own = new EngineDropTarget;
      const HRESULT registered = RegisterDragDrop(webview->engine_window, own);
      // On success the creation reference moves into the window property, and WM_DESTROY releases
      // it. On failure no window will do that, so it is released right here.
      if (SUCCEEDED(registered)) {
        SetPropW(webview->engine_window, L"DeskStandinOwnTarget", own);
        webview->engine_drop_target = own;
      } else {
        own->Release();
      }
      // Written before the handler runs, so the calls the shell makes from inside its handler come
      // after this line in the record. The registration's result is part of it, because the drag
      // steps depend on that target.
      record_event("controller completed",
                   {{"result", "\"0x00000000\""}, {"engine_drop_target", json_string(hresult_text(registered))}});
      Ref<Controller> controller(new Controller(webview, parent));
      // The local Ref goes away when this function ends, so the controller survives only if the
      // handler has taken a reference of its own.
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
};

WebView::WebView(Ref<Environment> environment)
    : Object({STANDIN_IFACE(ICoreWebView2),    STANDIN_IFACE(ICoreWebView2_2),  STANDIN_IFACE(ICoreWebView2_3),
              STANDIN_IFACE(ICoreWebView2_4),  STANDIN_IFACE(ICoreWebView2_5),  STANDIN_IFACE(ICoreWebView2_6),
              STANDIN_IFACE(ICoreWebView2_7),  STANDIN_IFACE(ICoreWebView2_8),  STANDIN_IFACE(ICoreWebView2_9),
              STANDIN_IFACE(ICoreWebView2_10), STANDIN_IFACE(ICoreWebView2_11), STANDIN_IFACE(ICoreWebView2_12),
              STANDIN_IFACE(ICoreWebView2_13), STANDIN_IFACE(ICoreWebView2_14), STANDIN_IFACE(ICoreWebView2_15),
              STANDIN_IFACE(ICoreWebView2_16), STANDIN_IFACE(ICoreWebView2_17), STANDIN_IFACE(ICoreWebView2_18),
              STANDIN_IFACE(ICoreWebView2_19), STANDIN_IFACE(ICoreWebView2_20), STANDIN_IFACE(ICoreWebView2_21),
              STANDIN_IFACE(ICoreWebView2_22)}),
      environment_(std::move(environment)) {
  // At the end of the list, which keeps the views in the order of their creation; `browser_exit`
  // and `play_worker_request` walk them in that order.
  environment_->views.push_back(this);
}

// Members are destroyed after the body, so `environment_` is still valid here, even if this web
// view held the last reference to it.
WebView::~WebView() { std::erase(environment_->views, this); }

// The script plays once per run, from the first web view's first
// navigation on, into that web view; a step that waits for another web view
// goes on in the next one that navigates for the first time.
struct Playback {
  bool started = false;
  std::optional<std::size_t> waiting_at;  // the step the next web view goes on with
};
// Global and not part of a web view, because the playback has to survive the view it began in:
// after a browser exit it goes on in a view that belongs to another environment.
Playback playback;

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  if (HRESULT hr = record_call("ICoreWebView2.Navigate", {{"uri", json_string(uri)}}); FAILED(hr)) return hr;
  // Copied, since the caller's string need not outlive the call, while the navigation is played
  // only at a later dispatch.
  const std::wstring target = uri ? uri : L"";
  Ref<WebView> self = Ref<WebView>::share(this);
  // Settled when the call is made. Of two `Navigate` calls in a row only the earlier one counts as
  // first, though neither has been played yet.
  const bool first = !navigated_;
  navigated_ = true;
  post([self, target, first] { self->play_navigation(target, first); });
  return S_OK;
}

// A navigation as the engine starts it: NavigationStarting first, and only
// when nobody cancels it does the document change.
void WebView::play_navigation(const std::wstring& uri, bool first) {
  // The number is raised before use, so the first navigation is 1. `content_loading` reads the
  // same counter afterwards and so reports the number of this navigation.
  Ref<NavigationArgs> args(new NavigationArgs(uri, ++next_navigation_));
  for (auto& handler : handlers_of(NavigationStarting_)) handler->Invoke(this, args.get());
  record_event("navigation", {{"uri", json_string(uri.c_str())}, {"cancelled", json_bool(args->cancel)}});
  // A cancelled navigation leaves `source_` alone and loads nothing. It has still used up a
  // number, and if it was the first one it starts the playback below all the same.
  if (!args->cancel) {
    source_ = uri;
    content_loading(false);
  }
  if (!first) return;
  // The first web view to get here starts the script. A later one only takes over if a step is
  // waiting for it; otherwise its first navigation is just a navigation.
  if (!playback.started) {
    playback.started = true;
    start_playback();
  } else if (playback.waiting_at) {
    const std::size_t at = *playback.waiting_at;
    // Cleared before the step is posted, so no other web view can pick up the same step a second
    // time.
    playback.waiting_at.reset();
    record_event("playback goes on in another web view", {{"step", std::to_string(at)}});
    Ref<WebView> self = Ref<WebView>::share(this);
    post([self, at] { self->play(at); });
  }
}

void Environment::browser_exit() {
  // Set before any handler runs: a shell that answers ProcessFailed by asking this same
  // environment for a new controller gets the error.
  exited_ = true;
  record_event("browser process failed", {{"web_views", std::to_string(views.size())}});
  // A handler may drop the last reference to a web view, whose destructor then changes `views`.
  // Holding references in a separate list keeps that from happening during either loop.
  std::vector<Ref<WebView>> failing;
  for (WebView* view : views) failing.push_back(Ref<WebView>::share(view));
  for (auto& view : failing) {
    // The event comes first, while the window is still there, and the window is destroyed
    // afterwards. A handler that closes the controller itself leaves a null handle, which the next
    // test allows for.
    view->raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    if (view->engine_window && IsWindow(view->engine_window)) DestroyWindow(view->engine_window);
    view->engine_window = nullptr;
  }
  Ref<Environment> self = Ref<Environment>::share(this);
  // The gap of 200 ms keeps the two events apart, so the shell has a while in which the views have
  // failed but the process is not yet reported gone. The Ref keeps the environment alive until
  // then, even if the shell lets go of it at once.
  post_later(200, [self] {
    record_event("browser process exited");
    Ref<BrowserExitedArgs> args(new BrowserExitedArgs);
    for (auto& handler : handlers_of(self->exited_handlers_)) handler->Invoke(self.get(), args.get());
  });
}

// Shared by the renderer failures of the script and by `browser_exit`, which calls it for each
// live web view.
void WebView::raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
  for (auto& handler : handlers_of(ProcessFailed_)) handler->Invoke(this, args.get());
}

void WebView::content_loading(bool error_page) {
  // Uses the number of the latest navigation. An error page shown after a renderer failure has no
  // navigation of its own here and so carries the number of the page that was lost.
  Ref<ContentLoadingArgs> args(new ContentLoadingArgs(error_page, next_navigation_));
  for (auto& handler : handlers_of(ContentLoading_)) handler->Invoke(this, args.get());
}

// process-failed render-exited|frame-exited|unresponsive: the page's renderer fails.
void WebView::play_process_failed(const Step& step) {
  const std::string kind = step.fields.empty() ? "" : step.fields[0];
  record_event("process failed", {{"kind", json_string(kind)}});
  // A kind that is none of the three is recorded above and raises no event.
  if (kind == "render-exited") {
    raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // A new renderer comes up with the engine's error page in it.
    record_event("error page shown");
    content_loading(true);
  } else if (kind == "frame-exited") {
    raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  } else if (kind == "unresponsive") {
    raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }
}

std::string WebView::invoke_key() const {
  // The page's transport script holds the run's key as JSON.parse('"..."').
  static const std::wstring marker = L"const KEY = JSON.parse('\"";
  // The first script with both the marker and a closing quote wins: const KEY =
  // JSON.parse('"abc"') gives abc. If no script has them the result is empty, which
  // `start_playback` reports as key_found false.
  for (const auto& source : document_scripts) {
    auto at = source.find(marker);
    if (at == std::wstring::npos) continue;
    at += marker.size();
    auto end = source.find(L'"', at);
    if (end != std::wstring::npos) return to_utf8(source.substr(at, end - at).c_str());
  }
  return {};
}

// "{key}" in a scripted text stands for the run's invocation key, and
// "{wrong-key}" for the key with its last character changed.
std::string WebView::substitute(const std::string& text) const {
  std::string key = invoke_key();
  std::string wrong = key;
  // The replacement always differs from what was there and keeps the length: "abc5" becomes
  // "abc0", and "abc0" becomes "abc1". An empty key has no last character and stays empty.
  if (!wrong.empty()) wrong.back() = wrong.back() == '0' ? '1' : '0';
  std::string out = text;
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"{key}", key}, {"{wrong-key}", wrong}}) {
    // The search goes on behind the inserted value, so each pass ends even if a value should
    // contain the very token it replaces.
    for (auto at = out.find(token); at != std::string::npos; at = out.find(token, at + value.size())) {
      out.replace(at, token.size(), value);
    }
  }
  return out;
}

void WebView::start_playback() {
  // key_found false explains in advance why the {key} texts of the steps will be empty: no
  // registered document script contained the key.
  record_event("playback started", {{"key_found", json_bool(!invoke_key().empty())}});
  Ref<WebView> self = Ref<WebView>::share(this);
  post([self] { self->play(0); });
}

// Plays one step and posts the next one instead of looping. Between two steps the thread's queue
// is served, so the shell can react to one step before it sees the next. A branch that returns
// early has to see to the continuation itself.
void WebView::play(std::size_t index) {
  const auto& steps = script().steps;
  if (index >= steps.size()) {
    record_event("playback done");
    return;
  }
  const Step& step = steps[index];
  Ref<WebView> self = Ref<WebView>::share(this);
  // Captures a reference and the index, not the step. It keeps the web view alive between steps,
  // even after the shell has closed its controller.
  auto next = [self, index] { self->play(index + 1); };
  if (step.verb == "request") {
    play_request(index, step);
    return;  // goes on when answered, or after its wait
  }
  UINT pause = 0;
  // The branches also test the number of fields. A known verb with too few of them, such as
  // "resize" with one number, falls through to the last branch and is recorded as unknown.
  if (step.verb == "message") {
    play_message(step);
  } else if (step.verb == "new-window" && !step.fields.empty()) {
    play_new_window(step);
  } else if (step.verb == "navigate" && !step.fields.empty()) {
    // Comes from the page and not from a `Navigate` call, so it is never the first navigation and
    // cannot restart the playback.
    play_navigation(to_wide(step.fields[0]), false);
  } else if (step.verb == "close") {
    play_close();
  } else if (step.verb == "drop") {
    play_drag(step, true);
  } else if (step.verb == "drag-text") {
    play_drag(step, false);
  } else if (step.verb == "resize" && step.fields.size() == 2) {
    // The user resizes the main window (outer size).
    record_event("resizing the window");
    // The position arguments are ignored because of SWP_NOMOVE, and the numbers are the outer
    // size, frame included. The window changes neither its place in the stacking order nor its
    // activation.
    SetWindowPos(top_window, nullptr, 0, 0, std::stoi(step.fields[0]), std::stoi(step.fields[1]),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (step.verb == "move" || step.verb == "minimise" || step.verb == "restore" || step.verb == "activate" ||
             step.verb == "activate-other") {
    play_window_step(step);
  } else if (step.verb == "browser-window") {
    play_browser_window(index);
    return;  // goes on once the window is there, or after its wait
  } else if (step.verb == "worker-request" && step.fields.size() == 2) {
    play_worker_request(step.fields[0], to_wide(step.fields[1]));
  } else if (step.verb == "theme" && step.fields.size() == 1) {
    play_theme(step.fields[0]);
  } else if (step.verb == "pause" && !step.fields.empty()) {
    pause = static_cast<UINT>(std::stoul(step.fields[0]));
  } else if (step.verb == "quit") {
    // window_alive tells whether the main window still existed when the script wanted it closed.
    // The message is posted, so the shell handles it in its own loop, like a click on the close
    // button.
    record_event("closing the window", {{"window_alive", json_bool(IsWindow(top_window))}});
    PostMessageW(top_window, WM_CLOSE, 0, 0);
  } else if (step.verb == "close-window" && !step.fields.empty()) {
    // The user closes another top-level window, found by its title.
    HWND window = FindWindowW(nullptr, to_wide(step.fields[0]).c_str());
    record_event("closing another window", {{"title", json_string(step.fields[0])}, {"found", json_bool(window != nullptr)}});
    // Posted only when a window with exactly this title was found; otherwise the record says found
    // false and the playback goes on.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (step.verb == "process-failed") {
    play_process_failed(step);
  } else if (step.verb == "browser-exit") {
    // Set before the exit is played, because the shell's handlers run inside `browser_exit` and
    // may already begin to build the next web view. This view plays nothing more after the return.
    playback.waiting_at = index + 1;
    environment_->browser_exit();
    return;
  } else if (step.verb == "await-view") {
    // Like "browser-exit" but without a failure: the playback rests until another web view
    // navigates for the first time. If none ever does, the remaining steps are not played and
    // "playback done" is never written.
    playback.waiting_at = index + 1;
    return;
  } else {
    record_event("unknown step", {{"verb", json_string(step.verb)}});
  }
  // Only the "pause" step sets this. A pause of 0 is the same as none, and the next step then
  // comes at the next dispatch.
  if (pause) {
    post_later(pause, next);
  } else {
    post(next);
  }
}

// request <id> <method> <url> <header lines> <body> [<wait ms>] [<context>]
void WebView::play_request(std::size_t index, const Step& step) {
  // Builds the request, checks the filters, hands it to the handlers and moves on only when it is
  // finished, so requests never overlap. Fields missing from the script line get defaults: GET, no
  // headers, no body, the default wait and the fetch context.
  Ref<WebView> self = Ref<WebView>::share(this);
  const std::vector<std::string>& f = step.fields;
  const std::string id = f.size() > 0 ? f[0] : "?";
  const std::wstring method = to_wide(f.size() > 1 ? f[1] : "GET");
  const std::wstring uri = to_wide(f.size() > 2 ? f[2] : "");
  // The key is filled in before the lines are split, so a header value may be {key} or
  // {wrong-key}. The body gets the same treatment below.
  const std::vector<Header> headers = parse_header_lines(to_wide(substitute(f.size() > 3 ? f[3] : "")));
  const std::string body = f.size() > 4 ? substitute(f[4]) : "";
  // An empty field counts as missing, which lets a script line give the context in the seventh
  // field and still use the default wait.
  const UINT wait = f.size() > 5 && !f[5].empty() ? static_cast<UINT>(std::stoul(f[5])) : kDefaultWaitMs;
  const auto context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
      f.size() > 6 && !f[6].empty() ? std::stoi(f[6]) : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);

  bool filtered = false;
  for (const auto& filter : filters_) {
    // All three conditions have to hold for one and the same filter: the context (or ALL), the
    // document kind, and the address pattern. Two filters that each satisfy only a part do not add
    // up to a match.
    if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
        (filter.kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) &&
        filter_matches(filter.pattern.c_str(), uri.c_str())) {
      filtered = true;
    }
  }
  record_event("request", {{"id", json_string(id)},
                           {"method", json_string(method.c_str())},
                           {"uri", json_string(uri.c_str())},
                           {"headers", headers_json(headers)},
                           {"intercepted", json_bool(filtered)}});
  if (!filtered) {
    // Nothing asked for it: the engine would have gone to the network.
    record_event("response", {{"id", json_string(id)}, {"answered", "false"}, {"network", "true"}});
    post([self, index] { self->play(index + 1); });
    return;
  }

  // Finishes once: when the handler returns without a deferral, when the
  // deferral completes, or when the wait runs out.
  auto finished = std::make_shared<bool>(false);
  // `finish` needs the arguments object, whose constructor in turn needs `on_complete`, which
  // contains `finish`. The shared slot breaks that circle: it is captured empty and filled below,
  // before any handler can run.
  auto args_slot = std::make_shared<RequestArgs*>(nullptr);
  auto finish = [self, index, id, finished, args_slot](const char* how) {
    if (*finished) {
      // The timeout of a deferred request is not cancelled when the deferral completes. A request
      // answered in time therefore also leaves a "late completion" line with "timeout" once its
      // wait is over, if messages are still dispatched then. The arguments are not touched here,
      // since the first finish has released them.
      record_event("late completion", {{"id", json_string(id)}, {"how", json_string(std::string(how))}});
      return;
    }
    *finished = true;
    RequestArgs* args = *args_slot;
    const auto& response = args->response();
    // At a timeout the answer counts as missing even if a response was already set, because the
    // shell never completed its deferral.
    if (!response || std::string(how) == "timeout") {
      record_event("response",
                   {{"id", json_string(id)}, {"answered", "false"}, {"how", json_string(std::string(how))}});
    } else {
      // The cast holds for responses made by this runtime's `CreateWebResourceResponse`. Reading
      // the members directly keeps the playback's own look at the answer out of the record of the
      // shell's calls.
      auto* ours = static_cast<Response*>(response.get());
      HRESULT read_status = S_OK;
      // The engine reads a body on a thread of its own, which only an agile
      // stream allows without marshalling each read back to the UI thread
      // (learn.microsoft.com: ICoreWebView2Environment::CreateWebResourceResponse).
      IStream* content = ours->content.get();
      bool agile = false;
      if (IUnknown* marker = nullptr;
          content && SUCCEEDED(content->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&marker)))) {
        agile = true;
        // Only the success of the query matters; the reference that came with it is given back at
        // once, and `ours->content` still holds the stream.
        marker->Release();
      }
      std::string body_bytes;
      if (agile) {
        // Joined right away, so the locals captured by reference stay valid. The UI thread stands
        // still meanwhile: an agile stream whose read waits for that thread would never finish.
        std::thread reader([&] { body_bytes = read_stream(content, &read_status); });
        reader.join();
      } else {
        body_bytes = read_stream(content, &read_status);
      }
      // The body is written as hexadecimal, since it may be any bytes and JSON text may not: "ok"
      // appears as 6f6b. body_read tells a body that ended from one whose stream failed, and
      // body_agile is null when there was no stream.
      record_event("response", {{"id", json_string(id)},
                                {"answered", "true"},
                                {"how", json_string(std::string(how))},
                                {"status", std::to_string(ours->status)},
                                {"reason", json_string(ours->reason.c_str())},
                                {"headers", headers_json(ours->headers)},
                                {"body", json_string(hex_bytes(body_bytes))},
                                {"body_read", json_string(hresult_text(read_status))},
                                {"body_agile", content ? json_bool(agile) : "null"}});
    }
    // Gives back the reference from `new RequestArgs` below. This is reached only once per request
    // because of the `finished` test above.
    args->Release();
    post([self, index] { self->play(index + 1); });
  };
  auto on_complete = [finish] {
    // Complete() runs on the UI thread (others are refused before this), but
    // the answer is read at the next dispatch, as the engine does.
    post([finish] { finish("deferral"); });
  };
  // Held as a plain pointer on purpose of the single Release in `finish`; the handlers only borrow
  // it for the call unless they add a reference.
  auto* args = new RequestArgs(Ref<Request>(new Request(uri, method, headers, body)), context, on_complete);
  *args_slot = args;
  for (auto& handler : handlers_of(WebResourceRequested_)) handler->Invoke(this, args);
  // Asked after all handlers have returned. Without a deferral the answer is final now; with one,
  // either its completion or the timer below ends the request, whichever comes first.
  if (!args->deferred()) {
    finish("handler");
  } else {
    post_later(wait, [finish] { finish("timeout"); });
  }
}

// message <source url> <text> [json]: a posted string, or with "json" any other JSON value.
void WebView::play_message(const Step& step) {
  // Missing fields become empty texts, so a bare "message" step posts an empty string from an
  // empty source.
  const std::wstring source = to_wide(step.fields.size() > 0 ? step.fields[0] : "");
  const std::string text = substitute(step.fields.size() > 1 ? step.fields[1] : "");
  const bool is_string = !(step.fields.size() > 2 && step.fields[2] == "json");
  // The JSON form of a string is the quoted text: hi becomes "hi" with its quotes. With "json" in
  // the third field the text is taken to be JSON already, so {"a":1} is passed on unchanged and
  // not checked.
  const std::wstring json = is_string ? to_wide(json_string(text)) : to_wide(text);
  record_event("message", {{"source", json_string(source.c_str())}, {"string", json_bool(is_string)}});
  Ref<MessageArgs> args(new MessageArgs(source, json, is_string, to_wide(text)));
  for (auto& handler : handlers_of(WebMessageReceived_)) handler->Invoke(this, args.get());
}

void WebView::play_new_window(const Step& step) {
  const std::wstring uri = to_wide(step.fields[0]);
  // The decision is read as soon as the handlers have returned. If it is handled and no web view
  // was supplied, nothing opens; unhandled, or with a web view supplied, the record says opened.
  Ref<NewWindowArgs> args(new NewWindowArgs(uri));
  for (auto& handler : handlers_of(NewWindowRequested_)) handler->Invoke(this, args.get());
  // Unhandled, the engine opens a popup window of its own.
  record_event("new window", {{"uri", json_string(uri.c_str())},
                              {"handled", json_bool(args->handled)},
                              {"opened", json_bool(!args->handled || args->new_window)}});
}

void WebView::play_close() {
  record_event("close requested by the page");
  for (auto& handler : handlers_of(WindowCloseRequested_)) handler->Invoke(this, nullptr);
}

// theme dark|light|unset: the user switches the app mode (the per-user
// AppsUseLightTheme value; "unset" removes it), and the system says so.
void WebView::play_theme(const std::string& mode) {
  constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  LSTATUS status;
  if (mode == "unset") {
    status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
  } else {
    // Every mode other than "dark" and "unset" is written as light, so a misspelt one gives 1. The
    // record keeps the word as the script had it.
    const DWORD light = mode == "dark" ? 0 : 1;
    status = RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  }
  record_event("theme", {{"mode", json_string(mode)}, {"registry", std::to_string(status)}});
  // Sent only after the registry has changed, so a shell that reads the value in its handler finds
  // the new one. SendMessage returns when the window has dealt with it, so the reaction is over
  // before the next step.
  SendMessageW(top_window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
}

// drop <path>...: a file drag over the engine's window, step by step, into
// whatever drop target that window (or the nearest ancestor) has now.
void WebView::play_drag(const Step& step, bool files) {
  std::vector<std::wstring> paths;
  for (const auto& path : step.fields) paths.push_back(to_wide(path));
  HWND window = engine_window;
  IDropTarget* target = nullptr;
  // The property is where OLE keeps the drop target registered for a window. The assignment inside
  // the condition ends the loop at the nearest window that has one; if no ancestor has any, both
  // `window` and `target` end up null.
  while (window && !(target = static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface")))) {
    window = GetParent(window);
  }
  wchar_t class_name[64] = {};
  if (window) GetClassNameW(window, class_name, 64);
  record_event("drag", {{"files", json_bool(files)},
                        {"target_window", json_string(class_name)},
                        {"target_is_engine", json_bool(target && target == engine_drop_target)}});
  if (!target) return;
  // The shell may withdraw its registration while it handles the drag, and this reference keeps
  // the target alive until the last step is recorded.
  target->AddRef();
  // A text drag uses the same data object with an empty list of paths, so the target sees a drag
  // that brings no files.
  auto* data = new DragData(files ? std::move(paths) : std::vector<std::wstring>{});
  // Drop targets are given screen coordinates. With the engine's client area starting at (100,
  // 200), `at(10, 20)` becomes (110, 220).
  POINT origin{0, 0};
  ClientToScreen(engine_window, &origin);
  auto at = [&](LONG x, LONG y) { return POINTL{origin.x + x, origin.y + y}; };
  // The effect goes in as what the source allows and comes out as what the target chose. It is
  // therefore set anew before each step; otherwise the answer to one step would limit the next.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  HRESULT hr = target->DragEnter(data, MK_LBUTTON, at(10, 20), &effect);
  record_event("drag step",
               {{"step", "\"enter\""}, {"result", json_string(hresult_text(hr))}, {"effect", std::to_string(effect)}});
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  hr = target->DragOver(MK_LBUTTON, at(30, 40), &effect);
  record_event("drag step",
               {{"step", "\"over\""}, {"result", json_string(hresult_text(hr))}, {"effect", std::to_string(effect)}});
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // A file drag ends in a drop, with key state 0 because the button has been released by then. A
  // text drag is taken away again and ends in DragLeave, which reports no effect.
  if (files) {
    hr = target->Drop(data, 0, at(50, 60), &effect);
    record_event("drag step",
                 {{"step", "\"drop\""}, {"result", json_string(hresult_text(hr))}, {"effect", std::to_string(effect)}});
  } else {
    hr = target->DragLeave();
    record_event("drag step", {{"step", "\"leave\""}, {"result", json_string(hresult_text(hr))}});
  }
  data->Release();
  target->Release();
}

// The user's doings with the main window: "move X Y" (outer position),
// "minimise", "restore", "activate-other" (another window of the desktop
// takes the activation and the focus) and "activate" (the main window comes
// back, as with Alt+Tab). Recorded with where the keyboard focus is after.
void WebView::play_window_step(const Step& step) {
  // Made by the first "activate-other" and kept for the rest of the run, so later ones bring the
  // same window forward again.
  static HWND other = nullptr;
  record_event("window step", {{"step", json_string(step.verb)}});
  // A "move" without its two numbers moves nothing but still leaves both record lines.
  if (step.verb == "move" && step.fields.size() == 2) {
    SetWindowPos(top_window, nullptr, std::stoi(step.fields[0]), std::stoi(step.fields[1]), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (step.verb == "minimise") {
    ShowWindow(top_window, SW_MINIMIZE);
  } else if (step.verb == "restore") {
    ShowWindow(top_window, SW_RESTORE);
  } else if (step.verb == "activate-other") {
    if (!other) {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"DESK_STANDIN_OTHER";
      RegisterClassW(&window_class);
      other = CreateWindowExW(0, L"DESK_STANDIN_OTHER", L"another program", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // The window belongs to this same thread, which is why SetFocus can give it the focus
    // directly. The main window loses activation and focus just as it would to another program.
    ShowWindow(other, SW_SHOW);
    SetForegroundWindow(other);
    SetFocus(other);
  } else if (step.verb == "activate") {
    SetForegroundWindow(top_window);
  }
  wchar_t focus_class[64] = {};
  // GetFocus only knows windows of the calling thread. If none of them has the focus, the class
  // name stays empty and the record shows an empty string.
  if (HWND focus = GetFocus()) GetClassNameW(focus, focus_class, 64);
  record_event("window step done", {{"step", json_string(step.verb)},
                                    {"focus", json_string(focus_class)},
                                    {"iconic", json_bool(IsIconic(top_window))}});
}

bool WebView::wants_worker_request(const std::wstring& uri) const {
  // The context is not compared here: a filter counts if it names at least one of the two worker
  // kinds and its pattern fits the address.
  const auto workers = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER |
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
  for (const auto& filter : filters_) {
    if ((filter.kinds & workers) && filter_matches(filter.pattern.c_str(), uri.c_str())) return true;
  }
  return false;
}

// worker-request <id> <url>: a service worker of the environment fetches
// `url`. The engine raises it in every web view of the environment whose
// filters ask for workers' requests (learn.microsoft.com: ICoreWebView2_22);
// recorded with how many were asked and how many answered.
void WebView::play_worker_request(const std::string& id, const std::wstring& uri) {
  // With two live web views of which one has a worker filter, the record says web_views 2 and
  // raised 1. An answered count above 1 means that several views answered the same request.
  int raised = 0, answered = 0;
  for (WebView* view : environment_->views) {
    if (!view->wants_worker_request(uri)) continue;
    ++raised;
    auto* args =
        new RequestArgs(Ref<Request>(new Request(uri, L"GET", {}, "")), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, [] {});
    for (auto& handler : handlers_of(view->WebResourceRequested_)) handler->Invoke(view, args);
    // Counts only a response that is set by the time the handlers return. The completion callback
    // above is empty, so a deferral completed later changes nothing in the record.
    if (args->response()) ++answered;
    args->Release();
  }
  record_event("worker request", {{"id", json_string(id)},
                                  {"uri", json_string(uri.c_str())},
                                  {"web_views", std::to_string(environment_->views.size())},
                                  {"raised", std::to_string(raised)},
                                  {"answered", std::to_string(answered)}});
}

// browser-window: the engine's browser process makes a window of its own
// inside the host, as the real runtime's windows are (they belong to
// msedgewebview2.exe), with the engine's own drop target on it. Played by a
// second process (rundll32 with StandinBrowserProcessWindow below); goes on
// once the window is there.
void WebView::play_browser_window(std::size_t index) {
  // The parent of the engine window, that is, the window the shell gave to the controller. The
  // foreign window becomes a sibling of the engine's.
  HWND host = GetParent(engine_window);
  wchar_t dll[MAX_PATH] = {};
  HMODULE self_module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&engine_window_procedure), &self_module);
  // The second process has to load this very module, so its path is looked up through an address
  // inside it and not through the program's own name.
  GetModuleFileNameW(self_module, dll, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring rundll = std::wstring(system) + L"\\rundll32.exe";
  // The path is in quotes because it may contain spaces. The window handle is written as a decimal
  // number, and StandinBrowserProcessWindow reads it back in base 10; both ends have to agree.
  std::wstring command = L"rundll32.exe \"" + std::wstring(dll) + L"\",StandinBrowserProcessWindow " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(host));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(rundll.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (started) {
    // Closing the handles does not end the process. It runs on by itself until the host window is
    // gone or its own time limit is up.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  Ref<WebView> self = Ref<WebView>::share(this);
  // The lookup has to post itself again, so it captures the shared pointer to itself. That circle
  // keeps it alive between tries and has to be broken by hand at the end.
  auto look = std::make_shared<std::function<void(int)>>();
  *look = [self, index, host, look, started](int tries) {
    HWND window = FindWindowExW(host, nullptr, L"DESK_STANDIN_BROWSER_WINDOW", nullptr);
    // Starting with 200 tries at 50 ms each, the search takes ten seconds or a little more at
    // most. If the process could not be started it gives up at the first look.
    if (!window && started && tries > 0) {
      post_later(50, [look, tries] { (*look)(tries - 1); });
      return;
    }
    DWORD owner = 0;
    // Compared with this process's id for the record: other_process true confirms that the window
    // really belongs to somebody else, which is the point of this step.
    if (window) GetWindowThreadProcessId(window, &owner);
    record_event("browser window", {{"appeared", json_bool(window != nullptr)},
                                    {"other_process", json_bool(window && owner != GetCurrentProcessId())}});
    // Emptying the function here would destroy the closure that is running at this moment. The
    // posted work has its own copies of all it needs and clears it from outside.
    post([self, index, look] {
      *look = nullptr;  // the lookup holds itself until here
      self->play(index + 1);
    });
  };
  (*look)(200);
}
}  // namespace
}  // namespace standin

using standin::json_string;
using standin::record_call;

// The loader's runtime query. DESK_FAKE_WEBVIEW2_RESULT (hex) makes it report
// that HRESULT, so the shell can also be driven down the "no runtime" path.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_executable_folder, LPWSTR* version) {
  wchar_t text[32] = {};
  HRESULT result = S_OK;
  // A variable that is missing or empty gives 0 and leaves the result at S_OK. A value such as
  // 80070002 is read as hexadecimal and makes the query fail.
  if (GetEnvironmentVariableW(L"DESK_FAKE_WEBVIEW2_RESULT", text, 32) > 0) {
    result = static_cast<HRESULT>(std::wcstoul(text, nullptr, 16));
  }
  // Written as an event and not through `record_call`, so neither the thread check nor a "fail"
  // line of the script applies; only the environment variable decides the result.
  standin::record_event(
      "GetAvailableCoreWebView2BrowserVersionString",
      {{"folder", json_string(browser_executable_folder)}, {"result", json_string(standin::hresult_text(result))}});
  // DESK_FAKE_WEBVIEW2_NO_VERSION: success, but no version string.
  const bool without_version = GetEnvironmentVariableW(L"DESK_FAKE_WEBVIEW2_NO_VERSION", text, 32) > 0;
  // On success the string belongs to the caller, who frees it with CoTaskMemFree. With a failure,
  // or with the no-version variable set, the out parameter is set to null and not left untouched.
  if (version) *version = SUCCEEDED(result) && !without_version ? standin::co_string(standin::kVersion) : nullptr;
  return result;
}

namespace {

// Reads one option through the interface that declares it and turns it into JSON. An interface the
// shell's object lacks gives "not offered", a getter that fails gives "failed: " with its code, so
// an absent option and a broken one look different in the record.
template <class Options, class Value>
std::string option_value(IUnknown* options, const IID& iid, HRESULT (STDMETHODCALLTYPE Options::*getter)(Value*),
                         std::string (*as_json)(Value)) {
  Options* typed = nullptr;
  if (FAILED(options->QueryInterface(iid, reinterpret_cast<void**>(&typed))) || !typed) return "\"not offered\"";
  Value value{};
  const HRESULT hr = (typed->*getter)(&value);
  // The interface is no longer needed once the getter has run: the value is the caller's own, and
  // for a string `as_json` has to free it.
  typed->Release();
  if (FAILED(hr)) return json_string("failed: " + standin::hresult_text(hr));
  return as_json(value);
}

std::string bool_json(BOOL value) { return standin::json_bool(value); }
template <class E>
std::string number_json(E value) {
  return std::to_string(static_cast<long long>(value));
}
// A string returned by a getter belongs to the caller, so it is freed after it has been turned
// into JSON. Null is written as null, and CoTaskMemFree accepts it.
std::string owned_string_json(LPWSTR value) {
  std::string text = json_string(value);
  CoTaskMemFree(value);
  return text;
}

std::string custom_schemes_json(IUnknown* options) {
  ICoreWebView2EnvironmentOptions4* typed = nullptr;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&typed))) ||
      !typed) {
    return "\"not offered\"";
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  const HRESULT hr = typed->GetCustomSchemeRegistrations(&count, &registrations);
  typed->Release();
  if (FAILED(hr)) return json_string("failed: " + standin::hresult_text(hr));
  // The caller owns both the array and one reference to each registration in it, so every entry is
  // released before the array is freed. Only their number goes into the record.
  for (UINT32 i = 0; i < count; ++i) registrations[i]->Release();
  CoTaskMemFree(registrations);
  return std::to_string(count);
}

}  // namespace

// Reads the options the shell hands over, as the loader does, and completes
// through the handler at the UI thread's next dispatch.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Has to come before anything is recorded as a call or posted: `record_call` compares with this
  // thread, and the completion below travels through the window made here.
  standin::set_ui_thread();
  standin::Fields fields{{"folder", json_string(browser_executable_folder)},
                         {"user_data_folder", json_string(user_data_folder)}};
  // The options are read even when the script makes the call fail, so the record line is complete
  // in either case. Each field bears the name of the property it was read from.
  if (options) {
    using namespace standin;
    fields.emplace_back(
        "AdditionalBrowserArguments",
        option_value(options, IID_ICoreWebView2EnvironmentOptions,
                     &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, owned_string_json));
    fields.emplace_back("Language", option_value(options, IID_ICoreWebView2EnvironmentOptions,
                                                 &ICoreWebView2EnvironmentOptions::get_Language, owned_string_json));
    fields.emplace_back(
        "TargetCompatibleBrowserVersion",
        option_value(options, IID_ICoreWebView2EnvironmentOptions,
                     &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, owned_string_json));
    fields.emplace_back(
        "AllowSingleSignOnUsingOSPrimaryAccount",
        option_value(options, IID_ICoreWebView2EnvironmentOptions,
                     &ICoreWebView2EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount, bool_json));
    fields.emplace_back("ExclusiveUserDataFolderAccess",
                        option_value(options, IID_ICoreWebView2EnvironmentOptions2,
                                     &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess, bool_json));
    fields.emplace_back("IsCustomCrashReportingEnabled",
                        option_value(options, IID_ICoreWebView2EnvironmentOptions3,
                                     &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled, bool_json));
    fields.emplace_back("CustomSchemeRegistrations", custom_schemes_json(options));
    fields.emplace_back("EnableTrackingPrevention",
                        option_value(options, IID_ICoreWebView2EnvironmentOptions5,
                                     &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention, bool_json));
    fields.emplace_back("AreBrowserExtensionsEnabled",
                        option_value(options, IID_ICoreWebView2EnvironmentOptions6,
                                     &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled, bool_json));
    fields.emplace_back("ChannelSearchKind", option_value(options, IID_ICoreWebView2EnvironmentOptions7,
                                                          &ICoreWebView2EnvironmentOptions7::get_ChannelSearchKind,
                                                          number_json<COREWEBVIEW2_CHANNEL_SEARCH_KIND>));
    fields.emplace_back("ReleaseChannels", option_value(options, IID_ICoreWebView2EnvironmentOptions7,
                                                        &ICoreWebView2EnvironmentOptions7::get_ReleaseChannels,
                                                        number_json<COREWEBVIEW2_RELEASE_CHANNELS>));
    fields.emplace_back("ScrollBarStyle", option_value(options, IID_ICoreWebView2EnvironmentOptions8,
                                                       &ICoreWebView2EnvironmentOptions8::get_ScrollBarStyle,
                                                       number_json<COREWEBVIEW2_SCROLLBAR_STYLE>));
  } else {
    fields.emplace_back("options", "null");
  }
  if (HRESULT hr = record_call("CreateCoreWebView2EnvironmentWithOptions", fields); FAILED(hr)) return hr;
  if (!handler) return E_POINTER;
  const int call = standin::next_call("CreateCoreWebView2EnvironmentWithOptions");
  const HRESULT completion = standin::scripted_completion("CreateCoreWebView2EnvironmentWithOptions", call);
  // A reference by hand, because the handler is captured as a plain pointer; the Release at the
  // end of the posted work balances it on both paths.
  handler->AddRef();
  standin::post_completion("CreateCoreWebView2EnvironmentWithOptions", call, [handler, completion] {
    standin::record_event("environment completed", {{"result", json_string(standin::hresult_text(completion))}});
    if (FAILED(completion)) {
      handler->Invoke(completion, nullptr);
    } else {
      auto* environment = new standin::Environment;
      handler->Invoke(S_OK, environment);
      // Gives up the reference the environment was created with. It lives on only if the handler
      // has taken its own.
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

namespace {

LRESULT CALLBACK browser_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // When the host window is destroyed, this child goes with it. The quit message then ends the
  // loop in StandinBrowserProcessWindow without waiting for its timer.
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The stand-in's drop target in the browser process: whatever reaches it
// would go to the page.
class BrowserDropTarget final : public vorlena::platform::win32::ComObject<IDropTarget> {
 public:
  BrowserDropTarget() : ComObject<IDropTarget>(IID_IDropTarget) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return copy(effect); }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return copy(effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override { return copy(effect); }

 private:
  // Accepts with "copy" at each step and writes nothing to the record; a drag that ends up here
  // shows itself only by not having reached the shell's own target.
  static HRESULT copy(DWORD* effect) {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
};

}  // namespace

// rundll32 entry: a child window of the host (hexadecimal handle in the
// command line) owned by this process, with its own drop target, until the
// host goes (or a minute has passed).
extern "C" __declspec(dllexport) void CALLBACK StandinBrowserProcessWindow(HWND, HINSTANCE, LPSTR command_line, int) {
  // Decimal, as `play_browser_window` writes it with `std::to_wstring`. Window handles are valid
  // across processes, so the number can be used here as it is.
  HWND host = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(command_line, nullptr, 10)));
  // RegisterDragDrop works only on a thread where OLE has been initialised, and nothing else in
  // this process does that for it.
  OleInitialize(nullptr);
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&browser_window_procedure), &self);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = browser_window_procedure;
  window_class.hInstance = self;
  window_class.lpszClassName = L"DESK_STANDIN_BROWSER_WINDOW";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"DESK_STANDIN_BROWSER_WINDOW", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host,
                                nullptr, self, nullptr);
  if (!window) return;
  auto* target = new BrowserDropTarget;
  RegisterDragDrop(window, target);
  const ULONGLONG until = GetTickCount64() + 60000;
  // GetMessageW blocks while nothing arrives. The tick every 200 ms wakes the loop, so the test
  // for a vanished host and for the limit of 60 seconds gets its turn.
  SetTimer(window, 1, 200, nullptr);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && (!IsWindow(host) || GetTickCount64() > until)) break;
    DispatchMessageW(&message);
  }
  // After a quit the window is already gone, and only a loop ended by the timer still has one to
  // clean up. The registration is withdrawn first, because that needs a living window.
  if (IsWindow(window)) {
    RevokeDragDrop(window);
    DestroyWindow(window);
  }
  // The reference from `new`, separate from the one OLE held while the target was registered.
  target->Release();
  OleUninitialize();
}
