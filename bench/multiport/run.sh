#!/usr/bin/env bash
# Several products at once from one qxr-flash: the same image into one simulated product, then into
# PORTS (default 4) at once, each qxr-devsim pacing its line at 57600 baud (kind 2, passive). Prints
# both wall times, their ratio (target at most 1.05) and qxr-flash's CPU time over the wall (target
# under 5 %).
#
# usage: bench/multiport/run.sh [KiB] [PORTS]      (BUILD=<build folder>, default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BUILD:-$root/build}/bin"
kib="${1:-64}"
ports="${2:-4}"
work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# The records of these runs stay in the run's folder, not in the user's updates.log.
export XDG_DATA_HOME="$work/data"

python3 "$root/bench/random-hex.py" "$kib" > RVN_bench.hex

# Starts one simulator per port (COM11, COM12, ...) and writes config.ini mapping them.
start_sims() {
    local count=$1
    sims=()
    printf '[com]\nport=COM11\n[devices]\n' > config.ini
    for i in $(seq 1 "$count"); do
        local name="COM$((10 + i))"
        "$bin/qxr-devsim" --line-rate auto --port-name "$name" --image-out "$name.bin" > "$name.sim" &
        sims+=($!)
        for _ in $(seq 50); do [ "$(wc -l < "$name.sim")" -ge 2 ] && break; sleep 0.1; done
        sed -n 2p "$name.sim" >> config.ini
    done
}

stop_sims() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    sims=()
}

# One run over `count` ports; leaves wall, user and system seconds in time-COUNT.txt.
run() {
    local count=$1
    start_sims "$count"
    local args=()
    for i in $(seq 1 "$count"); do args+=(--port "COM$((10 + i))"); done
    # Wall and CPU time of qxr-flash alone, to the microsecond (GNU time rounds to 10 ms).
    python3 - "$count" "$bin/qxr-flash" flash --kind 2 "${args[@]}" RVN_bench.hex <<'PY'
import resource, subprocess, sys, time
count, command = sys.argv[1], sys.argv[2:]
# Counted from here: a python started through a wrapper (pyenv's shim) already carries the CPU of
# the wrapper's own children, which would pass for qxr-flash's.
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.monotonic()
with open(f"flash-{count}.out", "w") as out, open(f"flash-{count}.err", "w") as err:
    status = subprocess.call(command, stdout=out, stderr=err)
wall = time.monotonic() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
user, system = after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime
open(f"time-{count}.txt", "w").write(f"{wall} {user} {system}\n")
if status != 0:
    sys.exit(f"qxr-flash ended with {status}: " + open(f"flash-{count}.err").read())
PY
    stop_sims
    "$bin/qxr-flash" convert RVN_bench.hex packets.txt > /dev/null
    python3 - "$count" <<'PY'
import binascii, sys
image = b"".join(binascii.unhexlify(w) for w in open("packets.txt").read().split())
for i in range(1, int(sys.argv[1]) + 1):
    if open(f"COM{10 + i}.bin", "rb").read() != image:
        sys.exit(f"COM{10 + i}: the received image differs")
PY
}

run 1
run "$ports"

python3 - "$kib" "$ports" <<'PY'
import sys
kib, ports = int(sys.argv[1]), int(sys.argv[2])
def read(count):
    wall, user, system = (float(x) for x in open(f"time-{count}.txt").read().split())
    return wall, user + system
one_wall, one_cpu = read(1)
all_wall, all_cpu = read(ports)
print(f"image {kib} KiB at 57600 baud; every received image equal to the packet file")
print(f"one port:  wall {one_wall:.2f} s, qxr-flash CPU {one_cpu:.3f} s = {100 * one_cpu / one_wall:.2f} % of wall")
print(f"{ports} ports: wall {all_wall:.2f} s, qxr-flash CPU {all_cpu:.3f} s = {100 * all_cpu / all_wall:.2f} % of wall")
print(f"wall ratio {ports} ports / one port: {all_wall / one_wall:.4f} (target at most 1.05)")
PY
