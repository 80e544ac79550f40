#!/usr/bin/env bash
# A whole update of a 256 KiB image through a pseudo-terminal against qxr-devsim emulating the
# line at the program's rate. Prints the wall time, its ratio to the wire floor, and the program's
# CPU time over the run.
#
#   bench/update/run.sh [KiB] [57600|115200]
#   QXR_FLASH_EXE=build-windows/qxr/bin/qxr-flash.exe WINEPREFIX=build-windows/wine bench/update/run.sh
#       the same with the Windows program under wine, its COM7 pointed at the simulator's terminal
#       (the CPU figure then is the wine process's; the wineserver's own is not in it)
#
# 57600 baud: kind 2 (RVN) in the passive mode; 115200 baud: kind 5 (Hive_5.0) on its wifi channel.
# The wire floor: for every command, its frame and the reply frame at 10 bits a character, nothing
# else. The old floor adds the 100 ms after each reply that a receive path cutting only at quiet
# gaps waits before handing the reply on.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BUILD:-$root/build}/bin"
kib="${1:-256}"
baud="${2:-57600}"
case "$baud" in
    57600) kind=2 image=RVN_bench.hex extra=() ;;
    115200) kind=5 image=UPGRADE_HGX_bench.hex extra=(--channel wifi) ;;
    *) echo "baud rate 57600 or 115200" >&2; exit 2 ;;
esac
# Named from where the script was started.
[ -n "${QXR_FLASH_EXE:-}" ] && QXR_FLASH_EXE=$(realpath "$QXR_FLASH_EXE")
[ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$(realpath "$WINEPREFIX")
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
# The records of these runs stay in the run's folder, not in the user's updates.log.
export XDG_DATA_HOME="$work/data"

python3 "$root/bench/random-hex.py" "$kib" > "$image"

"$bin/qxr-devsim" --line-rate auto --image-out received.bin --status status.txt > sim.out &
sim=$!
for _ in $(seq 50); do [ -s sim.out ] && [ "$(wc -l < sim.out)" -ge 2 ] && break; sleep 0.1; done
printf '[com]\nport=COM7\n[devices]\n%s\n' "$(sed -n 2p sim.out)" > config.ini

flash=("$bin/qxr-flash")
if [ -n "${QXR_FLASH_EXE:-}" ]; then
    : "${WINEPREFIX:?the wine prefix of the Windows build (build-windows/wine)}"
    export WINEPREFIX WINEDEBUG=-all
    ln -sfn "$(sed -n 1p sim.out)" "$WINEPREFIX/dosdevices/com7"
    printf '[com]\nport=COM7\n' > config.ini  # Windows opens COM7 itself: no Linux device in [devices]
    trap 'kill $sim 2>/dev/null || true; rm -f "$WINEPREFIX/dosdevices/com7"; rm -rf "$work"' EXIT
    flash=("$(command -v wine64 || echo /usr/lib/wine/wine64)" "$QXR_FLASH_EXE")
fi
/usr/bin/time -f '%e %U %S %M' -o time.txt "${flash[@]}" flash --kind "$kind" --port COM7 "${extra[@]}" "$image" 2> flash.log || true  # a failed run is told below, with its output
kill $sim; wait $sim 2>/dev/null || true
grep -Eq 'Update Complete|: complete, ' flash.log || { cat flash.log; exit 1; }
"$bin/qxr-flash" convert "$image" packets.txt > /dev/null

python3 - "$kib" "$baud" <<'PY'
import binascii, sys
kib, baud = int(sys.argv[1]), int(sys.argv[2])
wall, user, system, rss_kib = open("time.txt").read().split()
wall, cpu = float(wall), float(user) + float(system)
image = b"".join(binascii.unhexlify(w) for w in open("packets.txt").read().split())
same = image == open("received.bin", "rb").read()

def command(info_bytes, reply_info_bytes=0):
    frame = 18 + 2 * info_bytes
    reply = 18 + 2 * reply_info_bytes
    return (frame + reply) * 10 / baud

packets = (len(image) + 1023) // 1024
awaited = 2 + packets + 1                                # links, packets, finish
floor = 2 * command(0)                                   # first and second link
floor += sum(command(4 + min(1024, len(image) - 1024 * k)) for k in range(packets))
floor += command(8)                                      # finish
floor += 18 * 10 / baud                                  # end, not awaited
old_floor = floor + awaited * 0.100
print(f"image {kib} KiB, {packets} packets at {baud} baud, received image equal: {same}")
print(f"wall {wall:.2f} s, wire floor {floor:.2f} s, ratio {wall / floor:.4f} (+{100 * (wall / floor - 1):.2f} %)")
print(f"old floor (100 ms quiet after each reply) {old_floor:.2f} s, ratio {wall / old_floor:.4f}")
print(f"program CPU {cpu:.2f} s = {100 * cpu / wall:.2f} % of wall, peak RSS {int(rss_kib) // 1024} MiB")
PY
