#!/usr/bin/env python3
# CPU time (user + system, from getrusage of each finished child) and wall time of whole
# conversions, interleaved run by run so a busy machine weighs on every tool alike: qxr-flash
# convert with and without the record check, and objcopy. CPU time holds still on a loaded
# machine where wall time does not.
#
#   bench/image/cpu-compare.py BIN_DIR IMAGE.hex [RUNS]      (e.g. build/bin flat4m.hex 15)
import os, resource, statistics, subprocess, sys, tempfile, time

bin_dir, hexfile = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
out = tempfile.mkdtemp()
flash = os.path.join(bin_dir, "qxr-flash")
cmds = {
    "qxr-flash convert": [flash, "convert", hexfile, os.path.join(out, "p.txt")],
    "qxr-flash convert --no-check": [flash, "convert", "--no-check", hexfile, os.path.join(out, "q.txt")],
    "objcopy": ["objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", hexfile, os.path.join(out, "o.bin")],
}
res = {k: ([], []) for k in cmds}
for _ in range(runs):
    for k, c in cmds.items():
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.monotonic()
        subprocess.run(c, stdout=subprocess.DEVNULL, check=True)
        wall = time.monotonic() - t
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        res[k][0].append(wall)
        res[k][1].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
cpu0 = statistics.median(res["objcopy"][1])
wall0 = statistics.median(res["objcopy"][0])
print(f"median of {runs} runs, load average {os.getloadavg()[0]:.1f}")
for k, (w, c) in res.items():
    print(f"{k:30s} CPU {1000 * statistics.median(c):6.1f} ms ({statistics.median(c) / cpu0:.2f} x objcopy)"
          f"   wall {1000 * statistics.median(w):6.1f} ms ({statistics.median(w) / wall0:.2f} x objcopy)")
