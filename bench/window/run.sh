#!/usr/bin/env bash
# One update through the window and one through qxr-flash, side by side, of the same image into a
# simulated product that paces its line at the program's rate (kind 2, passive: 57600 baud). The
# window runs under Xvfb and is driven as a technician drives it (xdotool: RVN, Passive Update,
# Import, Update). Each update's time is its record's (Update pressed to the finish), so neither
# counts its program's start. Prints both against the wire floor.
#
#   bench/window/run.sh [KiB]      (BUILD=<build folder>, default build; needs xvfb-run, xdotool)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BUILD:-$root/build}/bin"
kib="${1:-64}"
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"; fi
work=$(mktemp -d)
sim=
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export XDG_DATA_HOME="$work/data"
log="$work/updates.log"  # beside config.ini, as the data folder the programs use
python3 "$root/bench/random-hex.py" "$kib" > RVN_bench.hex

# A fresh product; config.ini maps COM7 to it through a link that stays the same name.
start_sim() {
    "$bin/qxr-devsim" --line-rate auto --image-out "$1" > sim.out &
    sim=$!
    for _ in $(seq 50); do [ "$(wc -l < sim.out)" -ge 2 ] && break; sleep 0.1; done
    ln -sfn "$(sed -n 1p sim.out)" com7
}
stop_sim() { kill "$sim"; wait "$sim" 2>/dev/null || true; sim=; }
records() { [ -f "$log" ] && wc -l < "$log" || echo 0; }
printf '[com]\nport=COM7\n[devices]\nCOM7=%s/com7\n' "$work" > config.ini

# The window, at the position its table gives (no window manager: no frame).
start_sim window.bin
"$bin/qxr-update" > window.out 2>&1 &
app=$!
click() { xdotool mousemove $((331 + $1)) $((213 + $2)) click 1; sleep 0.5; }
sleep 3
click 130 98   # RVN9.6/10.4
click 45 208   # Passive Update
click 168 182  # Import: the file dialog takes the path typed
sleep 1.5
xdotool type --delay 5 "$work/RVN_bench.hex"; xdotool key Return; sleep 1
click 308 182  # Update
for _ in $(seq 600); do [ "$(records)" -ge 1 ] && break; sleep 0.5; done
kill "$app"; wait "$app" 2>/dev/null || true; app=
stop_sim

start_sim flash.bin
"$bin/qxr-flash" flash --kind 2 --port COM7 RVN_bench.hex 2> flash.err || { cat flash.err; exit 1; }
stop_sim
"$bin/qxr-flash" convert RVN_bench.hex packets.txt > /dev/null

python3 - "$log" <<'PY'
import binascii, json, sys
baud = 57600
image = b"".join(binascii.unhexlify(w) for w in open("packets.txt").read().split())
records = [json.loads(line) for line in open(sys.argv[1])]
if len(records) != 2:
    sys.exit(f"{len(records)} records, expected the window's and qxr-flash's")

def command(info_bytes, reply_info_bytes=0):
    return (18 + 2 * info_bytes + 18 + 2 * reply_info_bytes) * 10 / baud

packets = (len(image) + 1023) // 1024
floor = 2 * command(0) + command(8) + 18 * 10 / baud
floor += sum(command(4 + min(1024, len(image) - 1024 * k)) for k in range(packets))
print(f"image {len(image) // 1024} KiB, {packets} packets at {baud} baud, wire floor {floor:.2f} s")
for name, record, received in (("window", records[0], "window.bin"), ("qxr-flash", records[1], "flash.bin")):
    same = open(received, "rb").read() == image
    seconds = record["durationMs"] / 1000
    print(f"{name:9}: {record['outcome']}, image equal: {same}, {seconds:.2f} s, "
          f"ratio to the floor {seconds / floor:.4f} (+{100 * (seconds / floor - 1):.2f} %)")
    if record["outcome"] != "complete" or not same:
        sys.exit(1)
PY
