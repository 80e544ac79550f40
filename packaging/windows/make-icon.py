#!/usr/bin/env python3
# Writes qxr-update.ico from the PNG sizes in packaging/icons: an icon file may hold PNG images
# directly, one directory entry each. Run it again when the icon changes; the .ico is committed so
# a Windows build needs no Python.
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
sizes = [16, 32, 48, 64, 128, 256]
images = [(here.parent / "icons" / f"qxr-update-{size}.png").read_bytes() for size in sizes]

entries = b""
data = b""
offset = 6 + 16 * len(sizes)
for size, png in zip(sizes, images):
    # Width and height 0 stand for 256.
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
    data += png
(here / "qxr-update.ico").write_bytes(struct.pack("<HHH", 0, 1, len(sizes)) + entries + data)
