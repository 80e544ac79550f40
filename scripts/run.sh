#!/usr/bin/env bash
# Starts qxr-update.
#   make run                 no port configured: a demo with the device simulator (see README)
#   make run PORT=COM33      a real port; config.ini in the repository folder keeps it
# With a config.ini in the repository folder the program runs there, on the port it names.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"

launch() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting under Xvfb (nothing will be visible)." >&2
    xvfb-run -a "$bin/qxr-update"
  else
    "$bin/qxr-update"
  fi
}

if [ -n "${PORT:-}" ] && [ ! -f "$root/config.ini" ]; then
  printf '[com]\nport=%s\nbaudrate=57600\n' "$PORT" > "$root/config.ini"
fi
if [ -f "$root/config.ini" ]; then
  cd "$root"
  launch
  exit 0
fi

# Demo: the simulated product on a pseudo-terminal, wired in through config.ini's [devices].
demo="$root/demo"
mkdir -p "$demo"
cp "$root"/examples/*.hex "$demo"/
cd "$demo"
"$bin/qxr-devsim" --port-name COM7 --module-address any --test-peer --image-out "$demo/received.bin" \
  --log "$demo/devsim.log" > "$demo/devsim.out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ "$(wc -l < "$demo/devsim.out")" -ge 2 ] && break; sleep 0.1; done
devices_line=$(sed -n 2p "$demo/devsim.out")
[ -n "$devices_line" ] || { echo "qxr-devsim did not start" >&2; exit 1; }
printf '[com]\nport=COM7\nbaudrate=57600\n[ver]\nversion=1.0\n[devices]\n%s\n' "$devices_line" > "$demo/config.ini"
cat <<TXT
Demo: the product is simulated on $(sed -n 1p "$demo/devsim.out") (COM7).
  1. Tick KPL, then press Connect (the simulated module answers every address),
     or tick "Passive Update" instead.
  2. Import $demo/KPL_demo.hex
  3. Press Update. The image the product received is written to $demo/received.bin
TXT
launch
