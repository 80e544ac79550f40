#!/usr/bin/env bash
# Runs the libFuzzer targets: each for SECONDS, JOBS at a time, at the lowest priority. Each grows
# its own corpus in the build folder from the seeds in tests/fuzz/corpus; an input that breaks a
# target lands in tests/fuzz/crashes/<target>/, where the ordinary test build replays it.
#   tests/fuzz/run.sh FUZZ_BIN_DIR [SECONDS] [TARGET...]      (JOBS=2 by default)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "${1:?fuzz binary folder}" && pwd)"
seconds="${2:-60}"
shift 2 2>/dev/null || shift $#
jobs="${JOBS:-2}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$bin"/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
logs="$bin/logs"
mkdir -p "$logs"

run_one() {
  local name="$1" max_len=4096
  [ "$name" = receive_dispatcher ] && max_len=8192
  local work="$bin/corpus/$name"
  mkdir -p "$work" "$here/crashes/$name"
  nice -n 19 "$bin/fuzz_$name" "$work" "$here/corpus/$name" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=1024 \
    -artifact_prefix="$here/crashes/$name/" -print_final_stats=1 >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.rc"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

status=0
printf '%-20s %10s %8s %8s %8s %7s  %s\n' target execs exec/s cov ft rss_mb result
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$(cat "$logs/$name.rc")" != 0 ]; then
    result="FAILED (see $log)"
    status=1
  fi
  printf '%-20s %10s %8s %8s %8s %7s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" \
    "${rss:-?}" "$result"
done
exit $status
