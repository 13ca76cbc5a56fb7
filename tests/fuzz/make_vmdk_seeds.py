#!/usr/bin/env python3
"""Writes the seed files of fuzz_vmdk: small hosted sparse extents.

    python3 tests/fuzz/make_vmdk_seeds.py tests/fuzz/seeds/fuzz_vmdk

Layout of each: header (sector 0), descriptor (sector 1), grain directory
(sector 2), grain tables, then the grains.
"""
import os
import struct
import sys


def extent(cid, parent, grains, capacity=64, grain=8, gtes=4, flags=3, eol="\n", zeroed=()):
    span = grain * gtes
    tables = (capacity + span - 1) // span
    gd = 2
    first_table = gd + 1
    table_sectors = (gtes * 4 + 511) // 512
    overhead = first_table + tables * table_sectors
    lines = ["# Disk DescriptorFile", "version=1", "CID=%s" % cid, "parentCID=%s" % parent,
             'createType="monolithicSparse"']
    if parent.lower() != "ffffffff":
        lines.append('parentFileNameHint="base.vmdk"')
    desc = eol.join(lines + ['RW %d SPARSE "x.vmdk"' % capacity, ""]).encode()
    assert len(desc) <= 512
    head = struct.pack("<4sIIQQQQIQQQBccccH", b"KDMV", 1, flags, capacity, grain, 1, 1, gtes, 0, gd,
                       overhead, 0, b"\n", b" ", b"\r", b"\n", 0)
    out = bytearray(head.ljust(512, b"\0"))
    out += desc.ljust(512, b"\0")
    out += b"".join(struct.pack("<I", first_table + t * table_sectors) for t in range(tables)).ljust(512, b"\0")
    entries = [0] * (tables * gtes)
    next_sector = overhead
    data = bytearray()
    for index in sorted(grains):
        entries[index] = next_sector
        data += grains[index].ljust(grain * 512, b"\0")
        next_sector += grain
    for index in zeroed:
        entries[index] = 1
    for t in range(tables):
        out += b"".join(struct.pack("<I", e) for e in entries[t * gtes:(t + 1) * gtes]).ljust(512 * table_sectors, b"\0")
    return bytes(out + data)


def mbr():
    sector = bytearray(512)
    sector[446 + 4] = 7
    sector[446 + 8:446 + 16] = struct.pack("<II", 8, 48)
    sector[510:512] = b"\x55\xaa"
    return bytes(sector)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "base": extent("4e45534b", "ffffffff", {0: mbr(), 1: b"NTFS" * 128, 5: b"data" * 256}),
        "delta": extent("5a1", "4e45534b", {1: b"newer" * 100}),
        "zeroed": extent("2e0", "ffffffff", {0: mbr()}, flags=7, zeroed=(1, 2)),
        "crlf": extent("00000abc", "FFFFFFFF", {0: mbr()}, eol="\r\n"),
        "big_tables": extent("1", "ffffffff", {3: b"x" * 512}, capacity=4096, grain=1, gtes=512),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
