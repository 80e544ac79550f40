#!/usr/bin/env python3
"""Writes a HEX image of KIB kibibytes of random data (seeded, so every run sends the same bytes)
from address 0, 32 bytes a record, to standard output. Used by the whole-update benchmarks."""
import random
import sys

random.seed(7)
size = int(sys.argv[1]) * 1024
out = []
for address in range(0, size, 32):
    if address % 0x10000 == 0:
        base = address >> 16
        body = [2, 0, 0, 4, base >> 8, base & 0xFF]
        out.append(":" + "".join("%02X" % b for b in body) + "%02X" % (-sum(body) & 0xFF))
    data = [random.randrange(256) for _ in range(32)]
    body = [32, (address >> 8) & 0xFF, address & 0xFF, 0] + data
    out.append(":" + "".join("%02X" % b for b in body) + "%02X" % (-sum(body) & 0xFF))
out.append(":00000001FF")
print("\r\n".join(out), end="\r\n")
