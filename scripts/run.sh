#!/usr/bin/env bash
# Starts qxr-update in the current folder (config.ini and tempHex.txt live there). Without a
# display it runs under Xvfb, so the command works on a bare machine too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb." >&2
  exec xvfb-run -a "$bin/qxr-update"
fi
exec "$bin/qxr-update"
