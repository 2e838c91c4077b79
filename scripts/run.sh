#!/usr/bin/env bash
# Builds the program and runs it. Without a display it runs under a virtual
# one (Xvfb) and saves a screenshot of the screen after a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target vorlena-desktop
program=build/default/src/platform/gtk/vorlena-desktop

if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# No display: a virtual one, no session or accessibility bus.
screenshot=${DESK_SCREENSHOT:-build/default/screenshot.png}
seconds=${DESK_SCREENSHOT_AFTER:-5}
export DESK_PROGRAM=$program DESK_SCREENSHOT_FILE=$screenshot DESK_SCREENSHOT_SECONDS=$seconds
DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash -c '
  "$DESK_PROGRAM" & pid=$!
  sleep "$DESK_SCREENSHOT_SECONDS"
  if kill -0 "$pid" 2>/dev/null; then
    import -window root "$DESK_SCREENSHOT_FILE"
    echo "screenshot of the virtual display saved to $DESK_SCREENSHOT_FILE"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    exit 0
  fi
  wait "$pid" && status=0 || status=$?
  echo "vorlena-desktop ended before the screenshot, with status $status"
  exit "$status"
'
