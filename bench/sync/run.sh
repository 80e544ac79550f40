#!/usr/bin/env bash
# What a lost or damaged frame costs an update: a 60 KiB image (kind 2, passive, 57600 baud) through
# qxr-linerelay (which paces the line at the program's rate) to qxr-devsim, once clean and once per fault, each with early sync on
# and off. Every run must end complete with the product holding exactly the packet file.
#
#   bench/sync/run.sh [KiB] [SEEDS]        SEEDS: runs of the bit error setting (default 5)
#   FLASH=path/to/old/qxr-flash bench/sync/run.sh    the same with another build's program (only
#       the clean and lost-acknowledgement rows mean anything for one without --no-early-sync)
#
# Prints one line per run: the setting, the wall time of the update, its difference from the clean
# run, data frames sent beyond one a packet (as the relay saw them), and the outcome.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BUILD:-$root/build}/bin"
flash="${FLASH:-$bin/qxr-flash}"
kib="${1:-60}"
seeds="${2:-5}"
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export XDG_DATA_HOME="$work/data"
python3 "$root/bench/random-hex.py" "$kib" > RVN_bench.hex
"$bin/qxr-flash" convert RVN_bench.hex packets.txt > /dev/null

# One update: $1 the setting's name, $2 qxr-devsim options, $3 qxr-linerelay options, $4 qxr-flash
# options. Prints "name seconds resends outcome".
run() {
    local name=$1 devsim=$2 relay=$3 flashopts=$4
    rm -f sim.out relay.out received.bin status.txt relay-status.txt
    # shellcheck disable=SC2086
    "$bin/qxr-devsim" --line-rate off --image-out received.bin --status status.txt $devsim > sim.out &
    local sim=$!
    for _ in $(seq 50); do [ -s sim.out ] && [ "$(wc -l < sim.out)" -ge 2 ] && break; sleep 0.05; done
    # shellcheck disable=SC2086
    "$bin/qxr-linerelay" --device "$(sed -n 1p sim.out)" --port-name COM7 --status relay-status.txt $relay > relay.out &
    local relay_pid=$!
    for _ in $(seq 50); do [ -s relay.out ] && grep -q '^COM7=' relay.out && break; sleep 0.05; done
    printf '[com]\nport=COM7\n[devices]\n%s\n' "$(grep '^COM7=' relay.out)" > config.ini
    local start end
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    "$flash" flash --kind 2 --port COM7 --quiet $flashopts RVN_bench.hex > flash.out 2> flash.err || true
    end=$(date +%s.%N)
    kill "$relay_pid" 2>/dev/null; wait "$relay_pid" 2>/dev/null || true
    kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true
    local outcome resends whole
    outcome=$(head -c 120 flash.out | tr '\n' ' ')
    resends=$(sed -n 's/^program_resends=//p' relay-status.txt 2>/dev/null || echo "?")
    whole=no
    python3 - <<'PY' && whole=yes
import binascii, sys
image = b"".join(binascii.unhexlify(w) for w in open("packets.txt").read().split())
sys.exit(0 if image == open("received.bin", "rb").read() else 1)
PY
    printf '%s\t%.2f\t%s\t%s\t%s\n' "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$resends" "$whole" "$outcome"
}

printf '%-34s %8s %8s %8s %6s  %s\n' setting seconds "+clean" resends whole outcome
report() {
    IFS=$'\t' read -r name secs resends whole outcome
    printf '%-34s %8.2f %+8.2f %8s %6s  %s\n' "$name" "$secs" "$(awk -v a="$clean" -v b="$secs" 'BEGIN { print b - a }')" "$resends" "$whole" "$outcome"
}
IFS=$'\t' read -r _ clean _ < <(run clean "" "" "")
printf '%-34s %8.2f %8s\n' clean "$clean" ""
for early in on off; do
    opts=""
    [ "$early" = off ] && opts="--no-early-sync"
    run "lost ack, packet 2 (early $early)" "--drop-packet 2:1" "" "$opts" | report
    # Frames toward the product: links 1-2, the sync after the link 3, then data and sync in turn;
    # frame 20 is packet 9's first data frame, 21 the sync behind it.
    run "damaged data frame (early $early)" "" "--down-damage 20" "$opts" | report
    run "damaged frame and its sync (early $early)" "" "--down-damage 20 --down-damage 21" "$opts" | report
    for seed in $(seq "$seeds"); do
        run "down-ber 4e-6 seed $seed (early $early)" "" "--down-ber 4e-6 --seed $seed" "$opts" | report
    done
done
