// The stand-in runtime's record and script: every call the shell makes into
// the runtime becomes one JSON line in the record file, in order, and the
// script file says what the runtime plays into the shell (requests, posted
// messages, engine events) and which calls fail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace standin {

std::string to_utf8(const wchar_t* text);
std::wstring to_wide(const std::string& text);
// `text` as a JSON string literal.
std::string json_string(const std::string& text);
std::string json_string(const wchar_t* text);  // null: JSON null
std::string json_bool(BOOL value);
std::string hex_bytes(const std::string& bytes);
std::string hresult_text(HRESULT result);
// A copy of `text` the caller frees with CoTaskMemFree (the COM rule for out strings).
LPWSTR co_string(const std::wstring& text);

// The JSON members of one record: name and JSON value text, in order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// One step of the scripted traffic; fields as the script gives them.
struct Step {
  std::string verb;
  std::vector<std::string> fields;
};

struct Script {
  std::wstring record_path;
  // "Interface.method" -> HRESULT the call returns instead of doing its work.
  std::map<std::string, HRESULT> failures;
  // "Interface.method" -> HRESULT its completion handler receives, from
  // which call on (1: every call).
  struct Completion {
    HRESULT result = S_OK;
    int from_call = 1;
  };
  std::map<std::string, Completion> completions;
  // "Interface.method" -> how long its completion takes, from which call on
  // (1: every call; 2: the second and later ones).
  struct Delay {
    UINT milliseconds = 0;
    int from_call = 1;
  };
  std::map<std::string, Delay> delays;
  // Interfaces the runtime does not offer (QueryInterface refuses them).
  std::set<std::string> lacking;
  std::vector<Step> steps;
};

// The script named by DESK_STANDIN_SCRIPT (none: an empty script, no record).
const Script& script();

// Appends one record: {"call": NAME, "thread": "ui"|"other", FIELDS..., "result": HR}.
// Returns what the call answers: RPC_E_WRONG_THREAD off the UI thread (as the
// runtime's objects do), the script's failure for NAME, else `answer`.
HRESULT record_call(const char* name, const Fields& fields = {}, HRESULT answer = S_OK);
// Appends {"event": NAME, FIELDS...}: what the stand-in saw or played.
void record_event(const char* name, const Fields& fields = {});

// The UI thread: the one that created the environment.
void set_ui_thread();
bool on_ui_thread();
// Runs `work` on the UI thread at its next dispatch (the runtime completes
// everything asynchronously, through the thread's message queue).
void post(std::function<void()> work);
// Runs `work` on the UI thread after `milliseconds`.
void post_later(UINT milliseconds, std::function<void()> work);
// Counts a call of `method` whose completion the script may shape: 1 for the
// first call, 2 for the next, and so on.
int next_call(const std::string& method);
// Runs the completion `work` of the `call`-th call of `method` as the script
// says: at the next dispatch, or after its delay.
void post_completion(const std::string& method, int call, std::function<void()> work);
// The HRESULT the script gives the completion of the `call`-th call of `method`, else S_OK.
HRESULT scripted_completion(const std::string& method, int call);

}  // namespace standin
