#!/usr/bin/env bash
# A production bench of PORTS simulated products (default 16), each swapped UNITS times (default 5):
# one qxr-devsim per port acts out a stream of products (after each end command the product leaves
# the line for SWAP ms, then a fresh one answers), each pacing its line at the program's rate
# (kind 2, passive: 57600 baud), and one `qxr-flash station` updates them all until every port has
# done its units; then Ctrl-C. Checks every received image against the packet file and prints:
#   - units per hour, against the wire's own floor (each unit's frames on the wire, and the swaps
#     between a port's products);
#   - the time from a product answering the first link to its first data packet (from the trace);
#   - qxr-flash's CPU time as a share of the wall time (target under 5 %).
#
# usage: bench/station/run.sh [KiB] [PORTS] [UNITS] [SWAP_MS]   (BUILD=<build folder>, default build)
#        SERIALS=1 bench/station/run.sh ...   the same as a line runs: a job file locks the image and
#        each unit's serial is scanned (a scripted scanner answers each port's "scan the next unit's
#        serial" with the port's label and a serial); every record must carry its serial and the job
#        KEEP=1 keeps the work folder (trace, outputs, records) for a closer look
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BUILD:-$root/build}/bin"
kib="${1:-16}"
ports="${2:-16}"
units="${3:-5}"
swap="${4:-4000}"
work=$(mktemp -d)
sims=()
station=""
feeder=""
cleanup() {
    [ -n "$feeder" ] && kill "$feeder" 2>/dev/null || true
    [ -n "$station" ] && kill "$station" 2>/dev/null || true
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "${KEEP:-}" ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"

python3 "$root/bench/random-hex.py" "$kib" > RVN_bench.hex
"$bin/qxr-flash" convert RVN_bench.hex packets.txt > /dev/null

printf '[com]\nport=COM11\n[devices]\n' > config.ini
args=()
for i in $(seq 1 "$ports"); do
    name="COM$((10 + i))"
    "$bin/qxr-devsim" --line-rate auto --swap-after "$swap" --port-name "$name" \
        --image-out "$name-%n.bin" --status "$name.status" > "$name.sim" &
    sims+=($!)
    for _ in $(seq 50); do [ "$(wc -l < "$name.sim")" -ge 2 ] && break; sleep 0.1; done
    sed -n 2p "$name.sim" >> config.ini
    args+=(--port "$name")
done

export XDG_DATA_HOME="$work/data"
if [ -n "${SERIALS:-}" ]; then
    # As a line runs with released images and scanned labels: the job locks the image, and a
    # scanner's lines (the port's label, then the unit's serial) answer each port as it asks.
    "$bin/qxr-flash" job make --kind 2 --version 3.4 RVN_bench.hex > bench.job
    mkfifo scans
    # The scanner is ready before the station starts, as on a line.
    python3 - <<'PY' &
import os, re, time
open("scanner.ready", "w").close()
while not os.path.exists("station.err"):
    time.sleep(0.01)
units = {}
partial = ""
with open("scans", "w") as scanner, open("station.err") as said:
    while True:
        lines = (partial + said.read()).split("\n")  # what the station said since the last look
        partial = lines.pop()  # a line still being written
        for line in lines:
            m = re.search(r" (COM\d+): scan the next unit's serial", line)
            if m:
                port = m.group(1)
                units[port] = units.get(port, 0) + 1
                scanner.write(f"{port}\nSN-{port}-{units[port]}\n")
                scanner.flush()
        time.sleep(0.02)
PY
    feeder=$!
    while [ ! -e scanner.ready ]; do sleep 0.01; done
    "$bin/qxr-flash" station --job bench.job "${args[@]}" --serials scan --trace trace.jsonl --station bench \
        > station.out 2> station.err <> scans &  # read-write: opening a fifo to read waits for a writer
    station=$!
else
    "$bin/qxr-flash" station --kind 2 "${args[@]}" --trace trace.jsonl --station bench --json RVN_bench.hex \
        > station.out 2> station.err &
    station=$!
fi
start=$(date +%s.%N)
total=$((ports * units))
# Every port's UNITS units, then the CPU time so far, then Ctrl-C.
python3 - "$station" "$total" "$units" <<'PY'
import json, os, sys, time
pid, total, units = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
deadline = time.monotonic() + 3600
while time.monotonic() < deadline:
    counts = {}
    for line in open("station.out"):
        if line.startswith("{"):
            event = json.loads(line)
            port = event["port"] if event.get("event") == "unit" else None
        else:  # a unit line: "18:17:44  COM7  unit 1  PASS"
            fields = line.split()
            port = fields[1] if len(fields) > 3 and fields[2] == "unit" else None
        if port:
            counts[port] = counts.get(port, 0) + 1
    if sum(min(c, units) for c in counts.values()) >= total:
        break
    time.sleep(0.2)
else:
    sys.exit("the station did not finish its units within the hour")
fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
ticks = os.sysconf("SC_CLK_TCK")
open("cpu.txt", "w").write(f"{(int(fields[11]) + int(fields[12])) / ticks} {time.monotonic()}\n")
PY
end=$(date +%s.%N)
kill -INT "$station"
wait "$station" || { echo "qxr-flash station ended with $?:"; tail -5 station.err; exit 1; }
station=""
for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
sims=()

python3 - "$kib" "$ports" "$units" "$swap" "$start" "$end" <<'PY'
import binascii, json, os, statistics, sys
kib, ports, units, swap = (int(x) for x in sys.argv[1:5])
wall = float(sys.argv[6]) - float(sys.argv[5])
image = b"".join(binascii.unhexlify(w) for w in open("packets.txt").read().split())

# Every unit's image, as the product received it.
results = [json.loads(l) for l in open("station.out") if '"event":"unit"' in l]
results += [l.split() for l in open("station.out") if "  unit " in l and not l.startswith("{")]
passed = sum(r["result"] == "pass" if isinstance(r, dict) else r[4] == "PASS" for r in results)
for i in range(1, ports + 1):
    for n in range(1, units + 1):
        if open(f"COM{10 + i}-{n}.bin", "rb").read() != image:
            sys.exit(f"COM{10 + i} product {n}: the received image differs from the packet file")

# The wire floor of one unit at 57600 baud, 10 bits a character: first and second link, the
# packets, finish and end, each frame and its reply (18 characters without INFO, 2 per INFO byte).
def frame(info_bytes): return 18 + 2 * info_bytes
packets = [min(1024, len(image) - o) for o in range(0, len(image), 1024)]
chars = 2 * (frame(0) + frame(0))                        # links and their replies
chars += sum(frame(4 + p) + frame(0) for p in packets)    # data and acknowledgements
chars += frame(8) + frame(0) + frame(0)                   # finish, its reply, end
wire = chars * 10 / 57600
# Each port's products are there at the start; between two of them the swap: the shortest time a
# port can take for its units is all of them on the wire and the swaps between them.
floor_wall = units * wire + (units - 1) * swap / 1000
floor_per_hour = ports * units * 3600 / floor_wall
per_hour = passed * 3600 / wall

# From the trace: a product answering (the first-link reply received) to its first data packet.
answered, delays = {}, []
for line in open("trace.jsonl"):
    event = json.loads(line)
    for f in event.get("frames", []):
        if event["dir"] == "received" and f.get("name") == "first-link":
            answered.setdefault(event["port"], event["t"])
        if event["dir"] == "sent" and f.get("name") == "data" and f.get("packet") == 1 and event["port"] in answered:
            delays.append(event["t"] - answered.pop(event["port"]))
cpu, _ = (float(x) for x in open("cpu.txt").read().split())
if os.environ.get("SERIALS"):
    records = [json.loads(l) for l in open("data/qxr-update/updates.log")]
    bad = [r for r in records if not r.get("serial", "").startswith(f"SN-{r['port']}-") or r.get("job") != "bench.job"]
    if bad:
        sys.exit(f"{len(bad)} records without their serial or the job, e.g. {bad[0]}")
    print(f"serials and job: all {len(records)} records carry their unit's scanned serial and the job")
print(f"{ports} ports x {units} products, {kib} KiB image ({len(packets)} packets) at 57600 baud, swap {swap} ms")
print(f"units passed: {passed} of {len(results)}; every received image equal to the packet file")
print(f"wall {wall:.1f} s: {per_hour:.0f} units/hour; floor {floor_wall:.1f} s = {floor_per_hour:.0f} units/hour "
      f"({wire:.2f} s on the wire a unit, {units - 1} swaps of {swap / 1000:.1f} s a port) -> "
      f"{per_hour / floor_per_hour:.3f} of the floor's rate")
print(f"product answering -> first data packet: median {1000 * statistics.median(delays):.1f} ms, "
      f"max {1000 * max(delays):.1f} ms over {len(delays)} units")
print(f"qxr-flash CPU {cpu:.2f} s = {100 * cpu / wall:.2f} % of the wall (target under 5 %)")
PY
