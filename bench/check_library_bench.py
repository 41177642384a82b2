"""Writes eight libraries into FOLDER (or those of the KINDs named); then
times scripts/check-library on each, REPEATS runs, each a process of its
own, and its reading, check/check_library.py, alone under this Python as
often, beside a Python that reads nothing; and prints for each the median
wall time, the peak resident memory of a run, the status and the check's
line up to its first colon. Each but the 64 GiB one lies within what
linkers write, at the bounds that cost the check most:

  ordinary       a library of 4.5 KiB that exports GetGameAPI
  1 GiB          the ordinary library followed by a hole to 1 GiB, data
                 after its sections that the loader does not map
  64 GiB sparse  the same to 64 GiB
  many names     92 MiB, sparse, whose export section holds a name
                 pointer table of 65535 names, one of them GetGameAPI
                 where the binary search meets it last
  many names, no GetGameAPI
                 the same with its names 1400 bytes apart over the
                 section: the search misses, and the check reads every
                 name to tell why
  long name      241 MiB: 65535 name pointers, each to one name of 240
                 MiB that begins with GetGameAPI, read to its NUL
  relocations    a 256 MiB image of 94 sections whose last, 248 MiB,
                 holds a relocation block for each of its 65536 pages
  forwarders     GetGameAPI forwarded within the library 16 times, the
                 most that the check follows, each to a name of 65000
                 bytes

    check_library_bench.py write FOLDER [KIND...]
    check_library_bench.py time CHECK FOLDER REPEATS
"""

import os
import struct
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
KINDS = ["ordinary", "1_GiB", "64_GiB_sparse", "many_names", "many_names,_no_GetGameAPI",
         "long_name", "relocations", "forwarders"]
MOST_NAMES = 0xFFFF
NAMES_SIZE = 92 * MIB
LONG_NAME = 240 * MIB
# The names that the forwarders' library's forwarders name, within the
# 64 KiB that the check reads of a forwarder.
NAME_BYTES = 65000
# The pages of an image of 256 MiB, and a relocation block for each that
# fills 248 MiB.
PAGES = 256 * MIB // PAGE
BLOCK = 248 * MIB // PAGES
RELOCATIONS = BLOCK * PAGES


def library(sections, directory, relocations=(0, 0)):
    """A PE32 DLL's bytes: headers for the sections, given as (name,
    virtual size, raw size, raw pointer), laid end to end from 0x1000 on,
    the export directory's fields (count of functions, count of names,
    the three tables' addresses), and the relocation directory's entry."""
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
    struct.pack_into("<II", headers, optional + 96 + 8 * 5, *relocations)

    edata = bytearray(SECTOR)
    struct.pack_into("<12xIIIIIII", edata, 0, NAME_WANTED, 1, *directory)
    edata[NAME_A - EDATA:NAME_A - EDATA + 2] = b"A\0"
    edata[NAME_WANTED - EDATA:NAME_WANTED - EDATA + 11] = b"GetGameAPI\0"
    edata[FUNCTION - EDATA] = 0xC3
    return headers + edata


def long_name():
    """The long name's library, in pieces: its export section holds, from
    its second page on, the name pointers, the ordinals, and the name,
    GetGameAPI followed by "A"s to 240 MiB, and its NUL."""
    tables = EDATA + 0x40
    pointers, ordinals = 4 * MOST_NAMES, 2 * MOST_NAMES
    names_at = EDATA + PAGE
    name_at = names_at + pointers + ordinals
    size = (PAGE + pointers + ordinals + LONG_NAME + SECTOR) // SECTOR * SECTOR
    headers = library([(b".edata", size, size, HEADERS)],
                      (1, MOST_NAMES, tables, names_at, names_at + pointers))
    struct.pack_into("<I", headers, HEADERS + 0x40, FUNCTION)
    yield headers + bytes(PAGE - SECTOR)
    yield struct.pack("<I", name_at) * MOST_NAMES
    yield bytes(ordinals)
    yield b"GetGameAPI" + b"A" * (MIB - 10)
    for _ in range(LONG_NAME // MIB - 1):
        yield b"A" * MIB
    yield bytes(size - PAGE - pointers - ordinals - LONG_NAME)


def relocated():
    """The relocations' library, in pieces: 94 sections, as many as its
    headers hold, the last, from 8 MiB on, holding high-low relocation blocks, one
    for each of the image's 65536 pages, 248 MiB of them."""
    tables = EDATA + 0x40
    start = 8 * MIB
    gaps = [(b".bss", PAGE, 0, 0)] * 91 + [(b".bss", start - EDATA - 92 * PAGE, 0, 0)]
    raw_size = RELOCATIONS
    headers = library([(b".edata", SECTOR, SECTOR, HEADERS)] + gaps +
                      [(b".reloc", 256 * MIB - start, raw_size, HEADERS + SECTOR)],
                      (1, 1, tables, tables + 4, tables + 8), (start, RELOCATIONS))
    struct.pack_into("<IIH", headers, HEADERS + 0x40, FUNCTION, NAME_WANTED, 0)
    yield headers
    entries = struct.pack("<H", 0x3000) * ((BLOCK - 8) // 2)
    for page in range(PAGES):
        yield struct.pack("<II", PAGE * page, BLOCK) + entries


def forwarders():
    """The forwarders' library: GetGameAPI forwarded within the library
    16 times, each time to a name of 65000 bytes that it exports, the last
    to its code. Its export section holds the directory, the function
    table, the name pointers and the ordinals, GetGameAPI, then the names,
    each followed by its forwarder, and a byte of code."""
    links = 16
    tables = EDATA + 0x40
    names = [b"GetGameAPI"] + [b"L%02d" % link + b"A" * (NAME_BYTES - 3)
                               for link in range(1, links + 1)]
    texts_at = NAME_WANTED + 0x10
    places, place = [], texts_at
    for name in names[1:]:
        places.append(place)
        place += len(name) + 1 + len(b"gamex86.") + len(name) + 1
    size = (place - EDATA + SECTOR) // SECTOR * SECTOR
    functions, pointers, ordinals = tables, tables + 4 * (links + 1), tables + 8 * (links + 1)
    headers = library([(b".edata", size, size, HEADERS)],
                      (links + 1, links + 1, functions, pointers, ordinals))
    section = bytearray(size)
    section[:SECTOR] = headers[HEADERS:]
    # The directory's range covers the texts, each a forwarder, and ends
    # where the code, a byte, lies.
    struct.pack_into("<I", headers, 0x58 + 100, place - EDATA)
    section[place - EDATA] = 0xC3
    for index in range(links + 1):
        name_at = NAME_WANTED if index == 0 else places[index - 1]
        forwarder_at = places[index] + len(names[index + 1]) + 1 if index < links else place
        struct.pack_into("<I", section, functions - EDATA + 4 * index, forwarder_at)
        struct.pack_into("<I", section, pointers - EDATA + 4 * index, name_at)
        struct.pack_into("<H", section, ordinals - EDATA + 2 * index, index)
        if index < links:
            name = names[index + 1]
            start = places[index] - EDATA
            section[start:start + len(name)] = name
            text = b"gamex86." + name
            start += len(name) + 1
            section[start:start + len(text)] = text
    yield headers[:HEADERS]
    yield bytes(section)


def write_libraries(folder, kinds):
    """The libraries of the kinds, each FOLDER/<kind>/gamex86.dll."""
    tables = EDATA + 0x40
    one_export = (1, 1, tables, tables + 4, tables + 8)
    edata = (b".edata", SECTOR, SECTOR, HEADERS)
    plain = bytearray(library([edata], one_export))
    struct.pack_into("<IIH", plain, HEADERS + 0x40, FUNCTION, NAME_WANTED, 0)

    # The export section holds, from its second page on, a block whose
    # dwords are the address of "A", but for GetGameAPI's in the last name
    # pointer: the binary search, finding lower names, goes to the end. The
    # tables all begin there: read as ordinals the dwords' halves are 0
    # and 0x1100, and function 0 and 0x1100 are "A" itself, a place in the
    # section. The rest of its 92 MiB is a hole of zeros, empty names.
    block_at = EDATA + PAGE
    names = library([(b".edata", NAMES_SIZE, NAMES_SIZE, HEADERS)],
                    (MOST_NAMES, MOST_NAMES, block_at, block_at, block_at))
    names += bytes(PAGE - SECTOR)
    block = bytearray(struct.pack("<I", NAME_A) * (MIB // 4))
    struct.pack_into("<I", block, 4 * (MOST_NAMES - 1), NAME_WANTED)
    # Without GetGameAPI, the names in places of their own, 1400 bytes
    # apart over the section, each read a page at a time.
    missed = bytearray(block)
    struct.pack_into(f"<{MOST_NAMES}I", missed, 0,
                     *(block_at + MIB + 1400 * index for index in range(MOST_NAMES)))
    made = dict(zip(KINDS, (([plain], 0), ([plain], 1 << 30), ([plain], 64 << 30),
                            ([names + block], HEADERS + NAMES_SIZE),
                            ([names + missed], HEADERS + NAMES_SIZE), (long_name(), 0),
                            (relocated(), 0), (forwarders(), 0))))
    for kind in kinds:
        pieces, size = made[kind]
        path = os.path.join(folder, kind)
        os.makedirs(path)
        with open(os.path.join(path, "gamex86.dll"), "wb") as stream:
            for piece in pieces:
                stream.write(piece)
            if size:
                stream.truncate(size)


# Runs a script as its __main__ and, at the exit, writes on descriptor 3
# the peak resident memory of its own process: VmHWM, kept by the process's
# memory since its exec, where the maximum that wait4 reports counts that of
# the process it was started from.
PEAK_RUNNER = """import atexit, os, runpy, sys
def peak():
    with open("/proc/self/status") as status:
        os.write(3, next(line for line in status if line.startswith("VmHWM:")).split()[1].encode())
atexit.register(peak)
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def run(command, output, peak):
    """One run, its output into the file and descriptor 3 into the peak
    file: wall seconds and status."""
    start = time.monotonic()
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_DUP2, 1, 2),
        (os.POSIX_SPAWN_OPEN, 3, peak, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)])
    _, status = os.waitpid(pid, 0)
    return time.monotonic() - start, os.waitstatus_to_exitcode(status)


def median(runs):
    times = sorted(seconds for seconds, _ in runs)
    return f"{(times[(len(times) - 1) // 2] + times[len(times) // 2]) / 2 * 1000:.0f} ms"


def contents(path):
    with open(path, "rb") as stream:
        return stream.read().decode()


def time_runs(check, folder, repeats):
    """Prints the table."""
    reader = os.path.join(os.path.dirname(check), os.pardir, "check", "check_library.py")
    output, peak = os.path.join(folder, "output"), os.path.join(folder, "peak")
    print("| library | file size | check-library, median | its reading alone, median |",
          "the reading's peak RSS | status | line, to its first colon |")
    print("|---|---|---|---|---|---|---|")
    runner = [sys.executable, "-c", PEAK_RUNNER]
    empty = os.path.join(folder, "empty.py")
    with open(empty, "wb"):
        pass
    floor = [run(runner + [empty], output, peak) for _ in range(repeats)]
    print(f"| (Python reading nothing) | | | {median(floor)} |",
          f"{int(contents(peak)) / 1024:.1f} MiB | | |")
    for kind in KINDS:
        path = os.path.join(folder, kind)
        library = os.path.join(path, "gamex86.dll")
        whole = [run([check, path], output, peak) for _ in range(repeats)]
        line = contents(output)
        peaks = []
        alone = []
        for _ in range(repeats):
            alone.append(run(runner + [reader, "scripts/check-library", "bench", library],
                             output, peak))
            peaks.append(int(contents(peak)))
        assert contents(output) == line and alone[0][1] == whole[0][1], line
        line = line.split(": ", 1)[-1].split(":")[0].strip()
        line = line if len(line) <= 100 else line[:100] + "..."
        print(f"| {kind.replace('_', ' ')} | {os.path.getsize(library)} | {median(whole)} |",
              f"{median(alone)} | {max(peaks) / 1024:.1f} MiB | {whole[0][1]} | {line} |")


def main():
    if sys.argv[1] == "write":
        write_libraries(sys.argv[2], sys.argv[3:] or KINDS)
    else:
        time_runs(sys.argv[2], sys.argv[3], int(sys.argv[4]))


if __name__ == "__main__":
    main()
