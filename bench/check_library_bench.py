"""Times scripts/check-library on four libraries that it writes into
FOLDER, each run REPEATS times as a process of its own, and prints for each
the median wall time, the peak resident memory of a run, and the check's
line without the folder:

  ordinary       a library of 4.5 KiB that exports GetGameAPI
  1 GiB          the ordinary library followed by a hole to 1 GiB, data
                 after its sections that the loader does not map
  64 GiB sparse  the same to 64 GiB
  many names     1 MiB whose 93 sections share one block of raw data,
                 read as a name pointer table of 24 million names, one
                 of them GetGameAPI where the binary search meets it

    check_library_bench.py CHECK FOLDER REPEATS
"""

import os
import statistics
import struct
import subprocess
import sys
import time

SECTOR = 0x200
PAGE = 0x1000
# Room for 94 section headers.
HEADERS = 0x1000
MIB = 1 << 20
EDATA = 0x1000
# Within .edata: the directory, the names, and a byte of code.
NAME_A = EDATA + 0x100
NAME_WANTED = EDATA + 0x110
FUNCTION = EDATA + 0x120


def library(sections, directory):
    """A PE32 DLL's bytes: headers for the sections, given as (name,
    virtual size, raw size, raw pointer), laid end to end from 0x1000 on,
    and the export directory's fields (count of functions, count of names,
    the three tables' addresses)."""
    headers = bytearray(HEADERS)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 0x40)
    struct.pack_into("<4sHHIIIHH", headers, 0x40, b"PE\0\0", 0x14C, len(sections), 0, 0, 0,
                     224, 0x2102)
    optional = 0x58
    address = EDATA
    table = optional + 224
    for index, (name, virtual_size, raw_size, raw_pointer) in enumerate(sections):
        struct.pack_into("<8sIIII12xI", headers, table + 40 * index, name, virtual_size,
                         address, raw_size, raw_pointer, 0x40000060)
        address += (virtual_size + PAGE - 1) // PAGE * PAGE
    struct.pack_into("<HBB", headers, optional, 0x10B, 2, 40)
    struct.pack_into("<III", headers, optional + 28, 0x10000000, PAGE, SECTOR)
    struct.pack_into("<HH", headers, optional + 48, 4, 0)
    struct.pack_into("<II", headers, optional + 56, address, HEADERS)
    struct.pack_into("<H", headers, optional + 68, 3)
    struct.pack_into("<I", headers, optional + 92, 16)
    struct.pack_into("<II", headers, optional + 96, EDATA, 40)

    edata = bytearray(SECTOR)
    struct.pack_into("<12xIIIIIII", edata, 0, NAME_WANTED, 1, *directory)
    edata[NAME_A - EDATA:NAME_A - EDATA + 2] = b"A\0"
    edata[NAME_WANTED - EDATA:NAME_WANTED - EDATA + 11] = b"GetGameAPI\0"
    edata[FUNCTION - EDATA] = 0xC3
    return headers + edata


def write_libraries(folder):
    """The four libraries, each FOLDER/<kind>/gamex86.dll; their kinds."""
    tables = EDATA + 0x40
    one_export = (1, 1, tables, tables + 4, tables + 8)
    edata = (b".edata", SECTOR, SECTOR, HEADERS)
    plain = bytearray(library([edata], one_export))
    struct.pack_into("<IIH", plain, HEADERS + 0x40, FUNCTION, NAME_WANTED, 0)


    # The shared block holds, dword by dword, the address of "A", the last
    # of GetGameAPI; read as ordinals its halves are 0 and 0x1100, and
    # function 0 and 0x1100 are "A" itself, a place in .edata.
    blocks = 93
    block_at = EDATA + PAGE
    count = (blocks - 1) * MIB // 4
    names = library([edata] + [(b".names", MIB, MIB, HEADERS + SECTOR)] * blocks,
                    (1 << 16, count, block_at, block_at, block_at))
    block = bytearray(struct.pack("<I", NAME_A) * (MIB // 4))
    struct.pack_into("<I", block, MIB - 4, NAME_WANTED)

    made = {"ordinary": (plain, 0), "1 GiB": (plain, 1 << 30),
            "64 GiB sparse": (plain, 64 << 30), "many names": (names + block, 0)}
    for kind, (data, size) in made.items():
        path = os.path.join(folder, kind.replace(" ", "_"))
        os.makedirs(path)
        with open(os.path.join(path, "gamex86.dll"), "wb") as stream:
            stream.write(data)
            if size:
                stream.truncate(size)
    return made


def run(check, folder):
    """One run of the check: wall seconds, peak resident KiB, its line."""
    start = time.monotonic()
    child = subprocess.Popen([check, folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = child.stdout.read(), child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss, child.returncode, (out + err).decode()


def main():
    check, folder, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    print("| library | file size | median time | peak RSS | status | line |")
    print("|---|---|---|---|---|---|")
    for kind in write_libraries(folder):
        path = os.path.join(folder, kind.replace(" ", "_"))
        runs = [run(check, path) for _ in range(repeats)]
        size = os.path.getsize(os.path.join(path, "gamex86.dll"))
        line = runs[0][3].strip().split(": ", 1)[-1]
        print(f"| {kind} | {size} | {statistics.median(r[0] for r in runs) * 1000:.0f} ms |",
              f"{max(r[1] for r in runs) / 1024:.1f} MiB | {runs[0][2]} | {line} |")


if __name__ == "__main__":
    main()
