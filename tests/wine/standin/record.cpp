#include "record.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace standin {

std::string to_utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  result.pop_back();
  return result;
}

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string json_string(const wchar_t* text) { return text ? json_string(to_utf8(text)) : "null"; }

std::string json_bool(BOOL value) { return value ? "true" : "false"; }

std::string hex_bytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

LPWSTR co_string(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

namespace {

// A field of the script: %XX stands for the byte XX (the script writer
// escapes tabs, line ends and the percent sign so).
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      out += static_cast<char>(std::strtoul(field.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

HRESULT parse_hresult(const std::string& text) { return static_cast<HRESULT>(std::strtoul(text.c_str(), nullptr, 16)); }

Script load_script() {
  Script loaded;
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"DESK_STANDIN_SCRIPT", path, MAX_PATH) == 0) return loaded;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '\t')) fields.push_back(unescape(part));
    const std::string verb = fields.front();
    fields.erase(fields.begin());
    if (verb == "record" && !fields.empty()) {
      loaded.record_path = to_wide(fields[0]);
    } else if (verb == "fail" && fields.size() == 2) {
      loaded.failures[fields[0]] = parse_hresult(fields[1]);
    } else if (verb == "complete" && fields.size() >= 2) {
      loaded.completions[fields[0]] =
          Script::Completion{parse_hresult(fields[1]), fields.size() > 2 ? std::atoi(fields[2].c_str()) : 1};
    } else if (verb == "delay" && fields.size() >= 2) {
      loaded.delays[fields[0]] = Script::Delay{static_cast<UINT>(std::strtoul(fields[1].c_str(), nullptr, 10)),
                                               fields.size() > 2 ? std::atoi(fields[2].c_str()) : 1};
    } else if (verb == "lacks" && fields.size() == 1) {
      loaded.lacking.insert(fields[0]);
    } else {
      loaded.steps.push_back(Step{verb, std::move(fields)});
    }
  }
  return loaded;
}

std::mutex record_lock;
FILE* record_file = nullptr;
DWORD ui_thread = 0;
HWND post_window = nullptr;
constexpr UINT kRunPosted = WM_APP + 7;

void append(const std::string& line) {
  std::lock_guard<std::mutex> hold(record_lock);
  if (!record_file) {
    const Script& s = script();
    if (s.record_path.empty()) return;
    record_file = _wfopen(s.record_path.c_str(), L"ab");
    if (!record_file) return;
  }
  std::fwrite(line.data(), 1, line.size(), record_file);
  std::fputc('\n', record_file);
  std::fflush(record_file);
}

std::string with_fields(std::string head, const Fields& fields) {
  for (const auto& [name, value] : fields) head += ", " + json_string(name) + ": " + value;
  return head;
}

LRESULT CALLBACK post_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(wparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

const Script& script() {
  static const Script loaded = load_script();
  return loaded;
}

HRESULT record_call(const char* name, const Fields& fields, HRESULT answer) {
  HRESULT result = answer;
  const bool ui = on_ui_thread();
  if (!ui) {
    result = RPC_E_WRONG_THREAD;
  } else if (auto failure = script().failures.find(name); failure != script().failures.end()) {
    result = failure->second;
  }
  std::string line = with_fields(
      "{\"call\": " + json_string(std::string(name)) + ", \"thread\": \"" + (ui ? "ui" : "other") + "\"", fields);
  append(line + ", \"result\": \"" + hresult_text(result) + "\"}");
  return result;
}

void record_event(const char* name, const Fields& fields) {
  append(with_fields("{\"event\": " + json_string(std::string(name)), fields) + "}");
}

void set_ui_thread() {
  if (post_window) return;
  ui_thread = GetCurrentThreadId();
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&post_window_procedure), &self);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = post_window_procedure;
  window_class.hInstance = self;
  window_class.lpszClassName = L"DESK_STANDIN_POST";
  RegisterClassW(&window_class);
  post_window = CreateWindowExW(0, L"DESK_STANDIN_POST", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
}

bool on_ui_thread() { return ui_thread == 0 || GetCurrentThreadId() == ui_thread; }

void post(std::function<void()> work) {
  auto* parcel = new std::function<void()>(std::move(work));
  if (!PostMessageW(post_window, kRunPosted, 0, reinterpret_cast<LPARAM>(parcel))) delete parcel;
}

void post_later(UINT milliseconds, std::function<void()> work) {
  auto* parcel = new std::function<void()>(std::move(work));
  // The parcel's address is the timer's id.
  if (!SetTimer(post_window, reinterpret_cast<UINT_PTR>(parcel), milliseconds, nullptr)) delete parcel;
}

int next_call(const std::string& method) {
  static std::map<std::string, int> calls;
  return ++calls[method];
}

void post_completion(const std::string& method, int call, std::function<void()> work) {
  const auto& delays = script().delays;
  if (auto delay = delays.find(method); delay != delays.end() && call >= delay->second.from_call) {
    post_later(delay->second.milliseconds, std::move(work));
  } else {
    post(std::move(work));
  }
}

HRESULT scripted_completion(const std::string& method, int call) {
  const auto& completions = script().completions;
  auto scripted = completions.find(method);
  return scripted == completions.end() || call < scripted->second.from_call ? S_OK : scripted->second.result;
}

}  // namespace standin
