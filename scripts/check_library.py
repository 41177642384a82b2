"""The reading behind scripts/check-library: asks of one gamex86.dll what the
game asks of the loader, GetProcAddress(library, "GetGameAPI"), and answers
it the loader's way: the image laid out as the loader maps it, the name
found by its binary search, followed to its ordinal and its function.

    check_library.py FILE

Prints "FILE: what was found" and exits 0 (the lookup yields a function
in the image), 1 (the library needs something: a forwarder, _GetGameAPI,
names out of order, neither name) or 2 (nothing to judge, or an image that
the loader would refuse or that no linker writes). The file is mapped for
reading only, and only the bytes that the answer needs are read.
"""

import bisect
import errno
import mmap
import os
import re
import stat
import struct
import sys

WANTED = b"GetGameAPI"
DECORATED = b"_GetGameAPI"
MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
FILE_DLL = 0x2000
LARGEST_FILE = 1 << 32
SECTOR = 0x200
PAGE = 0x1000
IMAGE_BASE_ALIGNMENT = 0x10000
MOST_SECTIONS = 96
OPTIONAL_FIELDS_SIZE = 96
DIRECTORY_ENTRY_SIZE = 8
DIRECTORY_ENTRIES = 16
SECTION_HEADER_SIZE = 40
EXPORT_DIRECTORY = struct.Struct("<16xIIIIII")
# The names read, past the loader's binary search, to tell why it missed.
SCAN_BOUND = 1 << 16


def shown(library):
    """The file's name as bytes, with control characters written as \\xNN,
    so that the line stays one line whatever the folder is called."""
    return re.sub(rb"[\x00-\x1f\x7f\\]", lambda match: b"\\x%02x" % match[0][0],
                  os.fsencode(library))


def text(name):
    """A name from the library, printable: other bytes as \\xNN."""
    return re.sub(rb"[^\x21-\x7e]|\\", lambda match: b"\\x%02x" % match[0][0], name).decode()


def found(library, status, *words):
    """Says what was found, and ends with the status."""
    line = shown(library) + b": " + " ".join(words).encode() + b"\n"
    try:
        # No standard output at all (closed) is a line lost as well.
        if sys.stdout is None:
            raise OSError("no standard output")
        sys.stdout.buffer.write(line)
        sys.stdout.flush()
    except OSError:
        # A line that did not reach its reader is trouble, whatever the verdict.
        os._exit(2)
    sys.exit(status)


def mapped_file(library):
    """The file mapped for reading, and its size; ends the check where there
    is no file to read."""
    try:
        mode = os.stat(library).st_mode
    except OSError as error:
        if error.errno == errno.ENOENT:
            found(library, 2, "no such file")
        if error.errno == errno.EACCES:
            found(library, 2, "cannot be reached: a folder on its path may not be entered",
                  "(permission denied)")
        found(library, 2, f"cannot be reached ({error.strerror})")
    if not stat.S_ISREG(mode):
        found(library, 2, "not a file")
    try:
        with open(library, "rb") as stream:
            size = os.fstat(stream.fileno()).st_size
            # An image's offsets and sizes are 32-bit: no larger file is one.
            if size > LARGEST_FILE:
                found(library, 2, f"{size} bytes, more than the 4 GiB that a 32-bit Windows",
                      "image can describe")
            if size < 64:
                found(library, 2, "not a Windows library (no PE image in it)")
            return mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ), size
    except OSError as error:
        if error.errno == errno.EACCES:
            found(library, 2, "may not be read (permission denied)")
        found(library, 2, f"cannot be read ({error.strerror})")


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def image_layout(library, data, size):
    """The image as the loader maps it: a sorted list of regions (virtual
    start, virtual end, file start, file end, name), and the optional
    header's fields that the lookup needs. Ends the check with 2 where the
    loader would refuse the image or lay it out as no linker writes."""

    def odd(*words):
        found(library, 2, *words)

    if data[:2] != b"MZ":
        odd("not a Windows library (no PE image in it)")
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    optional = nt + 24
    if optional + 2 > size or data[nt:nt + 4] != b"PE\0\0":
        odd("not a Windows library (no PE image in it)")
    machine, sections, optional_size, characteristics = struct.unpack_from(
        "<HH12xHH", data, nt + 4)
    magic = struct.unpack_from("<H", data, optional)[0]
    if machine != MACHINE_I386 or magic != PE32_MAGIC:
        odd("not a 32-bit Windows library (the game loads only those)")
    # LoadLibrary takes a program as well, but no game library is one.
    if not characteristics & FILE_DLL:
        odd(f"a Windows program, not a library (Characteristics {characteristics:#06x}",
            "lacks the DLL flag)")
    if optional + OPTIONAL_FIELDS_SIZE > size:
        odd("not a Windows library (no PE image in it)")
    (image_base, section_alignment, file_alignment, image_size, headers_size, directories) = [
        struct.unpack_from("<I", data, optional + offset)[0]
        for offset in (28, 32, 36, 56, 60, 92)]
    # The loader reads the data directories within the optional header.
    if OPTIONAL_FIELDS_SIZE + DIRECTORY_ENTRY_SIZE * min(directories, DIRECTORY_ENTRIES) > \
            optional_size:
        odd(f"its optional header (SizeOfOptionalHeader {optional_size:#x}) is too short for",
            f"its {directories} data directories")
    # Windows refuses a FileAlignment that is no power of two, or below 512
    # unless it equals SectionAlignment; Wine maps a SectionAlignment below
    # the page flat. Linkers write neither for a library.
    if file_alignment & (file_alignment - 1) or not SECTOR <= file_alignment <= \
            section_alignment or section_alignment < PAGE:
        odd(f"its FileAlignment {file_alignment:#x} and SectionAlignment",
            f"{section_alignment:#x} are not what a linker writes for a library (a power",
            "of two from 0x200 up to SectionAlignment, which is at least 0x1000), and",
            "Windows' loader may refuse it")
    # Windows refuses an ImageBase that is not a multiple of 64 KiB.
    if image_base % IMAGE_BASE_ALIGNMENT:
        odd(f"its ImageBase {image_base:#x} is not a multiple of 64 KiB: Windows' loader",
            "refuses it")
    # The loader maps the headers up to SizeOfHeaders from the file.
    if headers_size > size:
        odd(f"its headers (SizeOfHeaders {headers_size:#x}) run past the end of the file",
            f"({size:#x} bytes)")
    table = optional + optional_size
    # Wine maps at most 96 sections; Windows, from their headers alone.
    if not 0 < sections <= MOST_SECTIONS or table + SECTION_HEADER_SIZE * sections > \
            headers_size:
        odd(f"its {sections} section headers do not lie within its headers",
            f"(SizeOfHeaders {headers_size:#x}, at most {MOST_SECTIONS} sections)")

    regions = [(0, headers_size, 0, headers_size, "the headers")]
    expected = align_up(headers_size, section_alignment)
    end = missing = 0
    for index in range(sections):
        header = table + SECTION_HEADER_SIZE * index
        name = text(data[header:header + 8].rstrip(b"\0")) or f"#{index + 1}"
        virtual_size, address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", data, header + 8)
        # A section whose VirtualSize is 0 takes its size from its raw data.
        extent = virtual_size or raw_size
        # Windows refuses sections that do not follow one another from the
        # headers on, each where the last ends; Wine lets a later one
        # overwrite an earlier.
        if address != expected or extent == 0:
            odd(f"its section {name} lies at {address:#x} with {extent:#x} bytes, where the",
                f"sections before it end at {expected:#x}: Windows' loader refuses sections",
                "that overlap or leave gaps")
        expected = align_up(address + extent, section_alignment)
        end = align_up(address + extent, PAGE)
        if raw_pointer and raw_size:
            missing = max(missing, raw_pointer + raw_size - size)
        # The loader rounds a raw pointer down to 512, whatever FileAlignment
        # says, takes the raw data as whole sectors, at most the section's
        # size, and fills the rest with zeros.
        start = raw_pointer & ~(SECTOR - 1)
        length = min(align_up(raw_size + (raw_pointer & (SECTOR - 1)), SECTOR), extent) \
            if raw_pointer and raw_size else 0
        regions.append((address, address + extent, start, min(start + length, size), name))
    if missing > 0:
        odd(f"cut short: its sections run {missing} bytes past the end of the file; copy the",
            "library again")
    # The loader refuses a section that ends, in whole pages, past SizeOfImage.
    if end > align_up(image_size, PAGE) or end > LARGEST_FILE:
        odd(f"its SizeOfImage {image_size:#x} is short of its sections, which end at",
            f"{end:#x}: the loader refuses it")
    directory = None
    if directories > 0:
        directory = struct.unpack_from("<II", data, optional + OPTIONAL_FIELDS_SIZE)
    return regions, directories, directory


def region_of(regions, address):
    """The region that maps the address, or None."""
    index = bisect.bisect_right(regions, (address, float("inf"))) - 1
    if index >= 0 and regions[index][0] <= address < regions[index][1]:
        return regions[index]
    return None


def spans(regions, address, length):
    """The regions, each with the address and length of its part, that map
    the bytes from address on; None where any of them lies outside what the
    loader maps."""
    parts = []
    while length > 0:
        region = region_of(regions, address)
        if region is None:
            return None
        take = min(length, region[1] - address)
        parts.append((region, address, take))
        address += take
        length -= take
    return parts


def read(data, regions, address, length):
    """The mapped bytes from address on, or None where some of them lie
    outside what the loader maps."""
    parts = spans(regions, address, length)
    if parts is None:
        return None
    pieces = []
    for (start, _, file_start, file_end, _), part_address, take in parts:
        offset = file_start + part_address - start
        piece = data[offset:min(offset + take, file_end)] if offset < file_end else b""
        pieces.append(piece + bytes(take - len(piece)))
    return b"".join(pieces)


def string_at(data, regions, address):
    """The NUL-ended string at the address, and None; or None and what
    keeps the loader from reading it: a string outside what it maps, or one
    with no NUL within the region where it begins."""
    region = region_of(regions, address)
    if region is None:
        return None, "lies outside what the loader maps"
    start, end, file_start, file_end, name = region
    offset = file_start + address - start
    if offset >= file_end:
        return b"", None
    nul = data.find(b"\0", offset, file_end)
    if nul >= 0:
        return data[offset:nul], None
    # Past the raw data the loader fills the section with zeros.
    if end - start > file_end - file_start:
        return data[offset:file_end], None
    return None, f"has no NUL before {end:#x}, where {name} ends"


def dword(data, regions, address):
    return struct.unpack("<I", read(data, regions, address, 4))[0]


def lookup(data, regions, names, count, wanted, on_fault):
    """GetProcAddress's binary search over the name pointer table, in byte
    order as strcmp compares: the index of the name, or None. A name that
    is not mapped, or has no NUL in its region, goes to on_fault."""
    low, high = 0, count - 1
    while low <= high:
        middle = (low + high) // 2
        pointer = dword(data, regions, names + 4 * middle)
        name, fault = string_at(data, regions, pointer)
        if name is None:
            return on_fault(middle, pointer, fault)
        if name == wanted:
            return middle
        if name > wanted:
            high = middle - 1
        else:
            low = middle + 1
    return None


def among_first(data, regions, names, count, wanted):
    """Whether the name is among the first SCAN_BOUND names, in any order."""
    scanned = min(count, SCAN_BOUND)
    pointers = struct.unpack(f"<{scanned}I", read(data, regions, names, 4 * scanned))
    whole = wanted + b"\0"
    return any(read(data, regions, pointer, len(whole)) == whole for pointer in pointers)


def judge(library, data, size):
    """Ends the check with the verdict on the mapped file."""
    regions, directories, directory = image_layout(library, data, size)

    def odd(*words):
        found(library, 2, *words)

    # The loader finds no exports without the directory's entry or address.
    if directory is None or directory[0] == 0:
        where = f"NumberOfRvaAndSizes {directories}" if directory is None else "its address 0"
        found(library, 1, f"has no export directory ({where}): it exports neither GetGameAPI",
              "nor _GetGameAPI")
    address, extent = directory
    fields = read(data, regions, address, EXPORT_DIRECTORY.size)
    if fields is None:
        odd(f"its export directory (at {address:#x}) lies outside what the loader maps")
    functions, count, function_table, names, ordinals = (
        EXPORT_DIRECTORY.unpack(fields)[1:])
    for what, table, length in (("function table (AddressOfFunctions", function_table,
                                 4 * functions),
                                ("name pointer table (AddressOfNames", names, 4 * count),
                                ("ordinal table (AddressOfNameOrdinals", ordinals, 2 * count)):
        if length and spans(regions, table, length) is None:
            odd(f"its export {what} {table:#x}, {length} bytes) lies outside what the",
                "loader maps")

    def unmapped_name(index, pointer, fault):
        odd(f"its export name #{index} at {pointer:#x}, which the loader's binary search",
            f"reads, {fault}")

    index = lookup(data, regions, names, count, WANTED, unmapped_name)
    if index is not None:
        # The name's ordinal indexes the function table.
        ordinal = struct.unpack("<H", read(data, regions, ordinals + 2 * index, 2))[0]
        if ordinal >= functions:
            odd(f"its export table is damaged: GetGameAPI's ordinal index {ordinal} is not",
                f"below NumberOfFunctions {functions}, so the loader finds nothing")
        function = dword(data, regions, function_table + 4 * ordinal)
        # An address of 0 is no function.
        if function == 0:
            odd("its export table is damaged: GetGameAPI's function address is 0, so the",
                "loader finds nothing")
        # An address within the export directory's range names a forwarder.
        if address <= function < address + extent:
            target, fault = string_at(data, regions, function)
            if target is None:
                odd(f"forwards GetGameAPI to a name at {function:#x}, which {fault}")
            dll = target.rpartition(b".")[0]
            if not dll:
                found(library, 1, f"forwards GetGameAPI to {text(target)}, which names no",
                      "library: the loader finds nothing")
            found(library, 1, f"forwards GetGameAPI to {text(target)}: the game finds it",
                  f"only where {text(dll)}.dll loads")
        # The function lies in a section, where code is mapped.
        if region_of(regions, function) in (None, regions[0]):
            odd(f"its export table is damaged: GetGameAPI's function address {function:#x}",
                "lies outside the image's sections")
        found(library, 0, "exports GetGameAPI by name, and the loader's binary search finds",
              "it: once the library loads, the game's loader finds GetGameAPI")

    def no_match(*_):
        return None

    if lookup(data, regions, names, count, DECORATED, no_match) is not None or \
            among_first(data, regions, names, count, DECORATED):
        found(library, 1, "exports _GetGameAPI, not GetGameAPI: run gameapi-patch there and",
              "check again (if this line stays, the tool cannot reach the export: rebuild",
              "the library with GetGameAPI undecorated)")
    if among_first(data, regions, names, count, WANTED):
        found(library, 1, "exports GetGameAPI, but its export names are out of byte order,",
              "and the loader's binary search misses it; gameapi-patch cannot mend that:",
              "rebuild the library with GetGameAPI undecorated")
    beyond = f" (of its {count} names, the first {SCAN_BOUND} read)" if count > SCAN_BOUND \
        else ""
    found(library, 1, f"exports neither GetGameAPI nor _GetGameAPI{beyond}")


def main():
    if len(sys.argv) != 2:
        print("usage: check_library.py FILE", file=sys.stderr)
        sys.exit(2)
    library = sys.argv[1]
    try:
        data, size = mapped_file(library)
        judge(library, data, size)
    except MemoryError:
        found(library, 2, "could not be read: out of memory")
    except OSError as error:
        found(library, 2, "could not be read: the system refused",
              f"({error.strerror or 'no reason given'})")
    except Exception:  # pylint: disable=broad-except
        # A file that trips the reader is one it cannot judge: never a
        # verdict of 1, and never the reader's own words.
        found(library, 2, "could not be read: its layout is one the check does not follow")


if __name__ == "__main__":
    main()
