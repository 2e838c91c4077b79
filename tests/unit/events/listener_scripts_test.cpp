#include "events/listener_scripts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace vorlena::events {
namespace {

// Runs the host's listen, emit and unlisten scripts in a real JavaScript
// engine, beside a listeners function that follows the page scripts' rule.
TEST(EventScripts, DriveThePageRegistryInAJavaScriptEngine) {
#ifdef _WIN32
  GTEST_SKIP() << "node runs on the build machine only";
#else
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::string js = R"(
    globalThis.window = globalThis;
    const assert = require('assert');
    const calls = [];
    window.__DESK_INTERNALS__ = { runCallback(id, data) { calls.push([id, JSON.parse(JSON.stringify(data))]); } };
  )";
  // No listeners function yet: delivering does nothing and throws nothing.
  js += emit_script("click", "1", {1}) + "\n";
  // Looks up the event's entry and ignores ids it does not hold, so the emit to 1 and 99 gives one
  // call.
  js += R"(
    window.__internal_unstable_listeners_function_id__ = function (eventData, ids) {
      const entry = window.__internal_unstable_listeners_object_id__[eventData.event] || {};
      for (const id of ids) {
        const listener = entry[id];
        if (!listener) continue;
        eventData.id = id;
        window.__DESK_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    };
  )";
  js += listen_script("click", 1, EventTarget::window("main"), 7) + "\n";
  js += listen_script("__proto__", 2, EventTarget::any(), 8) + "\n";
  js += listen_script("click", 3, EventTarget::any_label("x"), 9) + "\n";
  js += emit_script("click", R"({"x":[1,"\u2028"]})", {1, 99}) + "\n";
  js += emit_script("__proto__", "null", {2}) + "\n";
  // Only id 1 goes; id 3 under the same event must still be served by the next emit, which names
  // both.
  js += unlisten_script("click", 1) + "\n";
  js += emit_script("click", "2", {1, 3}) + "\n";
  // Calls are compared in order, with handler ids 7, 8 and 9 rather than event ids. The prototype
  // checks show that listening to `__proto__` left ordinary objects unchanged.
  js += R"(
    assert.deepStrictEqual(calls, [
      [7, { event: 'click', payload: { x: [1, '\u2028'] }, id: 1 }],
      [8, { event: '__proto__', payload: null, id: 2 }],
      [9, { event: 'click', payload: 2, id: 3 }],
    ]);
    const registry = window.__internal_unstable_listeners_object_id__;
    assert.deepStrictEqual(registry.click[3], { target: { kind: 'AnyLabel', label: 'x' }, handlerId: 9 });
    assert.strictEqual(Object.getOwnPropertyDescriptor(registry.click, '3').configurable, true);
    assert.strictEqual(Object.prototype[2], undefined);
    assert.strictEqual(({}).constructor, Object);
  )";
  const auto path =
      std::filesystem::temp_directory_path() / ("desk_event_scripts_" + std::to_string(::getpid()) + ".js");
  // The unnamed stream is destroyed here, which flushes the file before node reads it.
  std::ofstream(path) << js;
  const int status = std::system(("node " + path.string()).c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << js;
#endif
}

}  // namespace
}  // namespace vorlena::events
