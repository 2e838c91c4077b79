/*
 * Converts between WebView2's COM objects and the engine's own request and response types for
 * custom schemes. On the way in, the method, headers and body of a web resource request are copied
 * into an engine::SchemeRequest, with the body drained from its IStream into memory. On the way
 * out, a response body is wrapped in a read-only IStream, and its headers and status are turned
 * into the wide text a reply needs. A stream and its clones share one immutable body, but each has
 * its own read position.
 */
#include "platform/win32/webview2/webview2_requests.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/custom_scheme.h"
#include "platform/win32/os/text.h"

namespace vorlena::platform::win32 {
namespace {

// Streams read in pieces of this size when they do not tell their length.
constexpr std::size_t kReadPiece = 16 * 1024;

// Agile: the engine reads reply bodies on a thread of its own, and an
// object that is not agile would be marshalled back through the UI thread
// for every read ("the stream should be agile", learn.microsoft.com:
// ICoreWebView2Environment::CreateWebResourceResponse). The body never
// changes and each stream keeps its own position, so no thread can disturb
// another; the reference count is atomic.
class BodyStream final : public ComObject<IStream> {
 public:
  BodyStream(std::shared_ptr<const engine::ResponseBody> body, std::size_t position)
      : ComObject<IStream>(IID_IStream), body_(std::move(body)), position_(position) {}

  // Answers the two extra interfaces here and leaves the rest, including a null `object`, to the
  // base. Each pointer handed out carries its own reference, hence the AddRef before returning.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object && IsEqualIID(iid, IID_ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    // IAgileObject is a marker with IUnknown's methods only: any face answers it.
    if (object && IsEqualIID(iid, IID_IAgileObject)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject<IStream>::QueryInterface(iid, object);
  }

  // Seek may leave the position past the end, so it is clamped before subtracting; otherwise the
  // unsigned difference would wrap. With 10 bytes and position 12, `left` is 10 - 10 = 0, nothing
  // is copied and S_FALSE reports the end. A read that is filled completely returns S_OK, even
  // when it takes the last byte.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override {
    if (!buffer) return STG_E_INVALIDPOINTER;
    const std::size_t left = body_->size() - std::min(position_, body_->size());
    const ULONG count = static_cast<ULONG>(std::min<std::size_t>(wanted, left));
    if (count) std::memcpy(buffer, body_->data() + position_, count);
    position_ += count;
    if (read) *read = count;
    return count < wanted ? S_FALSE : S_OK;
  }
  // Writing and resizing are refused because clones share the same const body.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  // The target is computed signed, so a move before the start is refused with the position
  // unchanged. From the end of a 100-byte body, a move of -10 gives 90. A target past the end is
  // accepted, and reads there return nothing.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(body_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(target);
    if (position) position->QuadPart = static_cast<ULONGLONG>(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER wanted, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!to) return STG_E_INVALIDPOINTER;
    const std::size_t left = body_->size() - std::min(position_, body_->size());
    // The count must fit the ULONG that Write takes, so one call copies at most 0xFFFFFFFF bytes
    // even if more is wanted and left.
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({wanted.QuadPart, left, 0xFFFFFFFFull}));
    ULONG done = 0;
    const HRESULT result = count ? to->Write(body_->data() + position_, count, &done) : S_OK;
    position_ += count;
    if (read) read->QuadPart = count;
    if (written) written->QuadPart = done;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  // The size lets a reader such as read_to_end allocate once. The name stays null whatever the
  // flags ask, so the caller has no string to free.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = body_->size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  // The copy starts at the current position and then moves independently; the body's bytes are
  // shared, not duplicated.
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    *copy = new BodyStream(body_, position_);
    return S_OK;
  }

 private:
  std::shared_ptr<const engine::ResponseBody> body_;
  // May exceed the body's size after a Seek, so it must be clamped before use as an offset.
  std::size_t position_;
};

}  // namespace

// Reads from the stream's current position; a null stream gives empty bytes, not an error. A
// failed Stat or a reported length of 2 GiB or more only means that no size is assumed up front.
Result<engine::Bytes> read_to_end(IStream* stream) {
  engine::Bytes bytes;
  if (!stream) return bytes;
  // The length the stream gives, when it does, sizes the buffer once; one
  // more byte lets its end show without a second allocation.
  STATSTG stat{};
  std::size_t expected = 0;
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < (1ull << 31)) {
    expected = static_cast<std::size_t>(stat.cbSize.QuadPart);
  }
  bytes.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    // With a reported length of 100 the buffer holds 101, so the read that finds the end still has
    // room. With no length it starts at 1 byte, then grows to 1 + 16384 = 16385, then doubles to
    // 32770.
    if (filled == bytes.size()) bytes.resize(std::max(bytes.size() * 2, filled + kReadPiece));
    const ULONG wanted = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, 0x7FFFFFFF));
    ULONG count = 0;
    const HRESULT result = stream->Read(bytes.data() + filled, wanted, &count);
    if (FAILED(result))
      return Error{"the request body could not be read: " + system_error_text(static_cast<DWORD>(result))};
    filled += count;
    // Either sign ends the loop, since a stream may report its end by S_FALSE together with the
    // last bytes or by a read of zero bytes.
    if (count == 0 || result == S_FALSE) break;
  }
  bytes.resize(filled);
  return bytes;
}

// Only a body that fails to read makes the whole request an error. An unreadable method falls back
// to GET, and missing headers or content leave those parts empty.
Result<engine::SchemeRequest> scheme_request_from(ICoreWebView2WebResourceRequest* request, std::string url) {
  engine::SchemeRequest out;
  out.url = std::move(url);
  CoString method;
  out.method = SUCCEEDED(request->get_Method(method.put())) ? to_utf8(method.get()) : "GET";

  ComRef<ICoreWebView2HttpRequestHeaders> headers;
  ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(iterator.put())) &&
      iterator) {
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
      CoString name;
      CoString value;
      // A header that cannot be read is skipped and the walk goes on to the next.
      if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put()))) {
        out.headers.append(to_utf8(name.get()), to_utf8(value.get()));
      }
      BOOL has_next = FALSE;
      // Stopping on failure matters: the iterator might not have advanced, and the loop could then
      // read the same header again without end.
      if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
  }

  ComRef<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put())) && content) {
    auto body = read_to_end(content.get());
    if (!body) return body.error();
    out.body = std::move(*body);
  }
  return out;
}

// The body is moved into shared const storage, so it lives until the last stream or clone using it
// is released.
ComRef<IStream> response_body_stream(engine::ResponseBody body) {
  return ComRef<IStream>::adopt(new BodyStream(std::make_shared<const engine::ResponseBody>(std::move(body)), 0));
}

std::wstring response_header_block(const engine::HeaderMap& headers) { return to_wide(engine::header_lines(headers)); }

// Returns string literals, so the caller never frees the result. Unlisted codes fall back by
// range: 502 gives "Server Error", 418 gives "Client Error", and 202 gives "OK".
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 201: return L"Created";
    case 204: return L"No Content";
    case 206: return L"Partial Content";
    case 301: return L"Moved Permanently";
    case 302: return L"Found";
    case 304: return L"Not Modified";
    case 400: return L"Bad Request";
    case 401: return L"Unauthorized";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 416: return L"Range Not Satisfiable";
    case 500: return L"Internal Server Error";
    case 501: return L"Not Implemented";
    case 503: return L"Service Unavailable";
    default: return status >= 500 ? L"Server Error" : status >= 400 ? L"Client Error" : L"OK";
  }
}

}  // namespace vorlena::platform::win32
