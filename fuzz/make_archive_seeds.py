#!/usr/bin/env python3
"""Writes the seed corpus of archive_reader_fuzz (fuzz/corpus/archive_reader/).

Real archives as the data tools make them (7z, traditional encryption, one per method: store,
deflate, bzip2, LZMA) and entry payloads that the target wraps in an archive itself (see the
comment at the top of archive_reader_fuzz.cpp). Run from anywhere: fuzz/make_archive_seeds.py
"""
import bz2
import lzma
import os
import re
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "archive_reader")
PASSWORD = re.search(r'ORVANE_ARCHIVE_PASSWORD "([^"]*)"', open(os.path.join(ROOT, "CMakeLists.txt")).read()).group(1)

ENTRIES = {
    "Images/a.png": b"\x89PNG\r\n\x1a\n" + b"orvane novel sprite " * 6,
    "Images/Sub/b.txt": "first line\nzweite Zeile \u00e4\n\u65e5\u672c\n".encode(),
    "Images/empty.bin": b"",
}


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def seven_zip(method):
    with tempfile.TemporaryDirectory() as staging:
        for name, content in ENTRIES.items():
            os.makedirs(os.path.join(staging, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(staging, name), "wb") as f:
                f.write(content)
        target = os.path.join(staging, "out.zip")
        subprocess.run(["7z", "a", "-tzip", "-mem=ZipCrypto", "-mm=" + method, "-p" + PASSWORD, "-bso0", "-bse0",
                        "-bsp0", target] + list(ENTRIES), cwd=staging, check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        return open(target, "rb").read()


def lzma_payload(content):
    # Python's raw LZMA1 encoder always writes the end marker.
    props = {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}
    packed = lzma.compress(content, format=lzma.FORMAT_RAW, filters=[props])
    header = bytes([0x10, 0x02, 0x05, 0x00, (2 * 5 + 0) * 9 + 3]) + struct.pack("<I", 1 << 16)
    return header + packed


def wrapped(form, method, content, payload, claimed=None):
    size = len(content) if claimed is None else claimed
    return bytes([form, method]) + struct.pack("<II", size, zlib.crc32(content)) + payload


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    for method in ("Copy", "Deflate", "BZip2", "LZMA"):
        write("7z-" + method.lower(), b"\x00" + seven_zip(method))
    write("7z-deflate-patch", b"\x04" + seven_zip("Deflate"))
    content = ENTRIES["Images/a.png"] + ENTRIES["Images/Sub/b.txt"]
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw_deflate = deflate.compress(content) + deflate.flush()
    write("wrap-store", wrapped(2, 0, content, content))
    write("wrap-deflate", wrapped(3, 1, content, raw_deflate))
    write("wrap-bzip2", wrapped(3, 2, content, bz2.compress(content, 9)))
    write("wrap-lzma", wrapped(3 | 8, 3, content, lzma_payload(content)))
    write("wrap-lzma-cut", wrapped(3 | 8, 3, content, lzma_payload(content)[:-7]))
    write("wrap-lzma-forged-size", wrapped(3 | 8, 3, content, lzma_payload(content), claimed=0x7FFFFFFF))


if __name__ == "__main__":
    main()
