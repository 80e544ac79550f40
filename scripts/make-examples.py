#!/usr/bin/env python3
"""Writes the sample firmware images in examples/, one per product kind.

Each file name begins with its kind's marker. The contents are made-up bytes from a fixed seed, so
running the script again gives the same files. Records carry correct checksums, lines end in CR LF
and every file closes with ":00000001FF". No image is a whole number of 1024-byte packets, so the
last packet is a short one.
"""
import pathlib
import random

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"


def record(rec_type, address, data=b""):
    fields = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rec_type]) + data
    checksum = (-sum(fields)) & 0xFF
    return ":" + fields.hex().upper() + f"{checksum:02X}"


def data_records(base, image, per_record):
    """Data records for `image` placed at the 16-bit address `base`."""
    return [record(0x00, base + offset, image[offset:offset + per_record])
            for offset in range(0, len(image), per_record)]


def write(name, lines):
    text = "\r\n".join(lines + [":00000001FF"]) + "\r\n"
    (EXAMPLES / name).write_bytes(text.encode("ascii"))


def main():
    rng = random.Random(20240611)

    def blob(size):
        return bytes(rng.randrange(256) for _ in range(size))

    # Plain images from address 0 in 16-byte records.
    write("KPL_demo.hex", data_records(0x0000, blob(3000), 16))
    write("RVN_demo.hex", data_records(0x0000, blob(4500), 16))

    # Extended linear address 0000, a 256-byte gap at 0x0800, a start linear address record.
    write("QXRQ7_RVN-MA_demo.hex",
          [record(0x04, 0, bytes([0x00, 0x00]))]
          + data_records(0x0000, blob(0x0800), 16)
          + data_records(0x0900, blob(0x1234 - 0x0900), 16)
          + [record(0x05, 0, bytes([0x00, 0x00, 0x01, 0x00]))])

    # Extended segment address 0000 and 32-byte records.
    write("QXRQ7_MK_demo.hex",
          [record(0x02, 0, bytes([0x00, 0x00]))] + data_records(0x0000, blob(5000), 32))

    # Two blocks with a gap between them.
    write("UPGRADE_HGX_demo.hex",
          data_records(0x0000, blob(0x0600), 16) + data_records(0x0680, blob(0x0A28 - 0x0680), 16))


if __name__ == "__main__":
    main()
