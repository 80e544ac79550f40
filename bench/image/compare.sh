#!/usr/bin/env bash
# Times the packet file conversion of qxr-flash against objcopy and srec_cat on the benchmark
# images, whole processes from the command line.
#
#   bench/image/compare.sh [BIN_DIR]     (default: build/bin; needs qxr-flash and image_bench_gen)
#   RUNS=20 bench/image/compare.sh build-image/bin
#
# The tools do not do quite the same work:
#   qxr-flash  writes hex text (2 characters a byte, CR LF every 1024 bytes) from address 0;
#   srec_cat   writes binary from address 0 (-fill 0xFF 0 END), the same image range as ours;
#   objcopy    writes binary from the LOWEST address, not from 0, so on the high-start image it
#              leaves out the 8 MiB of fill that the others write.
set -euo pipefail

bin_dir=${1:-build/bin}
runs=${RUNS:-10}
for tool in "$bin_dir/qxr-flash" "$bin_dir/image_bench_gen"; do
    [[ -x $tool ]] || { echo "compare.sh: $tool not found; build qxr-flash and image_bench_gen" >&2; exit 2; }
done
for tool in objcopy srec_cat; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin_dir/image_bench_gen" "$work" >"$work/images.txt"

# Median wall time of a command in milliseconds.
median_ms() {
    if command -v hyperfine >/dev/null; then
        hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/h.json" "$*" >/dev/null
        python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
            "$work/h.json"
        return
    fi
    "$@" >/dev/null  # warm-up
    local times=() start end
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        times+=("$(((end - start) / 1000))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f\n", m / 1000 }'
}

timer=$(command -v hyperfine >/dev/null && echo hyperfine || echo "date loop")
echo "median of $runs runs ($timer), $(nproc) cores, $(date -u +%Y-%m-%d)"
printf '%-12s %-10s %12s %12s %10s\n' image tool "ms" "output MiB" "them/us"
while read -r name low end; do
    hex="$work/$name"
    ours=$(median_ms "$bin_dir/qxr-flash" convert "$hex" "$work/packet.txt")
    ours_size=$(stat -c %s "$work/packet.txt")
    obj=$(median_ms objcopy -I ihex -O binary --gap-fill 0xFF "$hex" "$work/objcopy.bin")
    obj_size=$(stat -c %s "$work/objcopy.bin")
    srec=$(median_ms srec_cat "$hex" -Intel -fill 0xFF 0 "$end" -o "$work/srec.bin" -Binary)
    srec_size=$(stat -c %s "$work/srec.bin")
    for row in "qxr-flash $ours $ours_size" "objcopy $obj $obj_size" "srec_cat $srec $srec_size"; do
        read -r tool ms size <<<"$row"
        awk -v n="$name" -v t="$tool" -v ms="$ms" -v s="$size" -v us="$ours" \
            'BEGIN { printf "%-12s %-10s %12.1f %12.2f %10.2f\n", n, t, ms, s / 1048576, ms / us }'
    done
    if [[ $low != 0x00000000 ]]; then
        echo "  ($name: objcopy starts at $low, not 0: it writes no fill below it)"
    fi
done <"$work/images.txt"
